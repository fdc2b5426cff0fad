// The settings of each service as the account a job carries, and the tokens a finished job
// hands back kept in the settings for the next jobs. The one place the shell knows each
// service's settings.
#pragma once

#include "engine/service_accounts.h"
#include "settings/settings.h"

// The account of the chosen service, with the token the last jobs left.
CServiceAccount CurrentAccount(const CSettings& settings);
// The tokens of a finished job's account are kept when that account is still the one the
// settings hold for its service (its address, its sign-in): a Drive refresh token the service
// rotated, or a sign-in it ended, is stored at once. True when it is, moreover, the chosen
// service's: then the folders the job learnt belong to the current account too.
bool KeepReturnedTokens(CSettings& settings, const CServiceAccount& returned);
// Forgets the tokens of every service (another account was chosen).
void DropTokens(CSettings& settings);
// What an empty list says while the chosen service has no account to upload with (then
// what to do first), or what it says to do with it (texts that FormatText takes).
const wchar_t* AccountHint(const CSettings& settings);
// Why the settings open by themselves when files are dropped without an account.
const wchar_t* AccountReason(const CSettings& settings);
// Whether the chosen service's account converts every upload whatever the toggle says: a
// Documents List account without the premium option does (and the toggle of a WebDAV
// server, which converts nothing, follows the same rule); the premium option means nothing
// to a Drive account, whose conversion the toggle alone decides.
bool ConversionForced(const CSettings& settings);
