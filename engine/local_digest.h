// The local file's checksums, computed once per job whichever stage needs them first: the
// MD5 for every service that lists checksums, and the SHA-1 beside it, from the same single
// read, for those that list SHA-1 as well.
#pragma once

struct CUploadJob;

// Into job.digest. False with the job's result set: stopped, or the file not readable.
bool ComputeLocalDigest(CUploadJob& job, bool withSha1);
