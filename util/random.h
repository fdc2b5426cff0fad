// Random bytes from the system's generator, for secrets such as the sign-in's verifier.
#pragma once

#include <string>

// False only when the platform refuses; nothing may be built from bytes then.
bool RandomBytes(size_t count, std::string& bytes);
