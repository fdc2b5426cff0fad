/*
 * Fills a string from the system generator; on failure the string is emptied, so its zero fill
 * cannot pass for random bytes.
 */
#include "util/random.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>

bool RandomBytes(size_t count, std::string& bytes)
{
    bytes.assign(count, '\0');
    if (count <= ULONG_MAX &&
        BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(count),
                                       BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return true;
    bytes.clear();
    return false;
}
