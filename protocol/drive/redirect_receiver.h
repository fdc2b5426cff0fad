// The end of a browser sign-in: a one-shot listener on the loopback interface, at a port the
// system picks, that takes the browser's redirect with its code (or refusal), answers it
// with a small page and stops listening.
#pragma once

#include "util/scoped.h"

#include <windows.h>

#include <string>

// A Winsock socket (SOCKET; INVALID_SOCKET when none), closed with closesocket; the header
// keeps Winsock's own headers to the file that uses them.
void CloseSocket(UINT_PTR socket);
using CSocket = CReleasedByWithNull<UINT_PTR, ~UINT_PTR{0}, CloseSocket>;

enum
{
    REDIRECT_CODE = 0,        // the sign-in's state and a code
    REDIRECT_REFUSED = 1,     // an "error" parameter (the user declined, or the service refused)
    REDIRECT_WRONG_STATE = 2, // a redirect that belongs to no sign-in of this program
    REDIRECT_CANCELLED = 3,
    REDIRECT_TIMED_OUT = 4,
    REDIRECT_FAILED = 5, // no listener, or the network layer failed
};

struct CRedirect
{
    std::wstring code;
    std::wstring state;
    std::wstring error;
};

// The pages the browser shows; the first one after a code, the other after anything else.
inline constexpr char REDIRECT_SIGNED_IN_TEXT[] = "Paperlift is signed in. You can close this tab.";
inline constexpr char REDIRECT_REFUSED_TEXT[] = "Paperlift is not signed in. You can close this tab.";

class CRedirectReceiver
{
  public:
    CRedirectReceiver();
    ~CRedirectReceiver();
    CRedirectReceiver(const CRedirectReceiver&) = delete;
    CRedirectReceiver& operator=(const CRedirectReceiver&) = delete;

    // Listens on 127.0.0.1. False when no socket could be bound.
    bool Listen();
    // "http://127.0.0.1:PORT/": the address the browser is sent back to. That the service
    // takes a loopback address with any port and the path "/" for a desktop client is an
    // assumption from RFC 8252 (section 7.3) and the identity documentation.
    std::wstring RedirectUri() const;

    // Waits for the redirect: a GET of "/" whose query carries "code" or "error". Other
    // requests (an icon, say) are answered 404, and connections that send nothing are left
    // waiting, while it goes on listening. The listener is closed when this returns.
    // cancelEvent: null for none.
    int Receive(const std::string& expectedState, HANDLE cancelEvent, DWORD timeoutMs, CRedirect& redirect);

  private:
    bool started = false; // Winsock
    CSocket listener;
    unsigned short port = 0;
};

// The query's parameters of a request target ("/path?a=1&b=2"): "+" is a space and "%XX"
// sequences are UTF-8 bytes. Parameters outside CRedirect are ignored; false when the path
// is not "/".
bool ParseRedirectTarget(const std::string& target, CRedirect& redirect);
