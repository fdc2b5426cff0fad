#include "protocol/drive/drive_endpoints.h"

#include "util/host_port.h"

CDriveEndpoints DriveEndpointsFor(const std::wstring& apiHost, const std::wstring& signInHost,
                                  const std::wstring& tokenHost)
{
    return {ConfiguredHost(apiHost, DRIVE_DEFAULT_API_HOST), ConfiguredHost(signInHost, DRIVE_DEFAULT_SIGN_IN_HOST),
            ConfiguredHost(tokenHost, DRIVE_DEFAULT_TOKEN_HOST)};
}
