// The end of a browser sign-in: a one-shot listener on the loopback interface, at a port the
// system picks, that takes the browser's redirect with its code (or refusal) and stops
// listening; the browser's page tells how the sign-in ended once the code was exchanged.
// Any local program (a web page probing loopback ports too) can connect: only the sign-in's
// state ends the wait, and connections that idle are closed.
#pragma once

#include "protocol/drive/pkce.h"
#include "util/scoped.h"

#include <windows.h>

#include <string>

// A Winsock socket (SOCKET; INVALID_SOCKET when none), closed with closesocket; the header
// keeps Winsock's own headers to the file that uses them.
void CloseSocket(UINT_PTR socket);
using CSocket = CReleasedByWithNull<UINT_PTR, ~UINT_PTR{0}, CloseSocket>;

enum
{
    REDIRECT_CODE = 0,    // the sign-in's state and a code
    REDIRECT_REFUSED = 1, // the sign-in's state and an "error" (the user declined, or the service refused)
    REDIRECT_CANCELLED = 3,
    REDIRECT_TIMED_OUT = 4,
    REDIRECT_FAILED = 5, // no listener, a state shorter than SIGN_IN_STATE_MIN_LENGTH, or the network layer failed
};

// A connection that has sent nothing for this long is closed (browsers open spare ones), and
// when this many wait at once the one idle longest makes room for a new one.
inline constexpr ULONGLONG REDIRECT_IDLE_CLOSE_MS = 5000;
inline constexpr size_t REDIRECT_MAX_CONNECTIONS = 16;

struct CRedirect
{
    std::wstring code;
    std::wstring state;
    std::wstring error;
};

// The pages the browser shows: once the code was exchanged, after a code that did not make a
// sign-in, after a refusal, and after a redirect with another state.
inline constexpr char REDIRECT_SIGNED_IN_TEXT[] = "Paperlift is signed in. You can close this tab.";
inline constexpr char REDIRECT_RETURN_TEXT[] = "Return to Paperlift: it tells there how the sign-in went.";
inline constexpr char REDIRECT_REFUSED_TEXT[] = "Paperlift is not signed in. You can close this tab.";
inline constexpr char REDIRECT_FOREIGN_TEXT[] = "This answer belongs to no sign-in of Paperlift.";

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

    // Waits for the redirect: a GET of "/" whose query carries the expected state and "code"
    // or "error". A redirect with another state or none is answered with a page that says so
    // (400), other requests (an icon, say) 404, and it goes on listening until the deadline.
    // A refusal's page is sent at once; a code's connection waits for Finish. The listener is
    // closed when this returns. cancelEvent: null for none.
    int Receive(const std::string& expectedState, HANDLE cancelEvent, DWORD timeoutMs, CRedirect& redirect);
    // Answers the code's redirect: signed in, or return to Paperlift. Without a call the
    // receiver's end answers the latter.
    void Finish(bool signedIn);

  private:
    bool started = false; // Winsock
    CSocket listener;
    CSocket redirectConnection; // a code's, until Finish
    unsigned short port = 0;
};

// The query's parameters of a request target ("/path?a=1&b=2"): "+" is a space and "%XX"
// sequences are UTF-8 bytes. Parameters outside CRedirect are ignored; false when the path
// is not "/".
bool ParseRedirectTarget(const std::string& target, CRedirect& redirect);
