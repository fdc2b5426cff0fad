// The local file's checksums, computed once per job whichever stage needs them first: the
// MD5 for every service that lists checksums, and the SHA-1 beside it, from the same single
// read, for those that list SHA-1 as well; and, for a service that sends a small file from
// memory, the file's bytes from that read too.
#pragma once

struct CUploadJob;

// Into job.digest. False with the job's result set: stopped, or the file not readable.
// keepUpTo: a file of at most this many bytes is kept in job.digest.contents; -1 for none.
bool ComputeLocalDigest(CUploadJob& job, bool withSha1, long long keepUpTo);
