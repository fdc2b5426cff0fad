// trust-ca CERT.der: adds a certificate authority to the current user's Root store.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
    {
        fwprintf(stderr, L"usage: trust-ca CERT.der\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration. A file that
    // cannot be opened gives an empty vector too, so the check below covers both cases.
    std::vector<BYTE> der((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (der.empty())
    {
        fwprintf(stderr, L"trust-ca: cannot read %ls\n", argv[1]);
        return 1;
    }
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (store == nullptr)
    {
        fwprintf(stderr, L"trust-ca: cannot open the Root store (%lu)\n", GetLastError());
        return 1;
    }
    // Replacing a certificate that is already there lets the program be run again on the same
    // store.
    BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                                  CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    // Taken before the store is closed, as CertCloseStore may change the thread's last error.
    DWORD error = GetLastError();
    CertCloseStore(store, 0);
    if (!added)
    {
        fwprintf(stderr, L"trust-ca: cannot add the certificate (%lu)\n", error);
        return 1;
    }
    return 0;
}
