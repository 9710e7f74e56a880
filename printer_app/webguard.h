// SPDX-License-Identifier: Apache-2.0
// What a browser may reach: the server answers only to its own names, and
// each browser session gets a form token of its own.
//
// Host: PAPPL 1.3 takes any Host header that begins with a digit or "[",
// so a page of another site whose name the attacker points at this server
// (DNS rebinding: "1.attacker.example", "127.0.0.1.nip.io") reads the web
// pages and their form token and posts forms. Every request, the web
// pages' and IPP's alike (a rebound page can post IPP too, and CUPS checks
// both the same way), is refused as a bad request (400) before PAPPL
// reads further unless its Host is
// - "localhost", the server's host name (server-hostname, or the
//   machine's, also as NAME.local, which DNS-SD clients use), or the name
//   it was told to listen on (listen-hostname);
// - an address literal that is a loopback address or the one the
//   connection came in on.
// The port in it is not checked: clients behind a forwarded port name
// another. The program takes the place of the libcups call that reads a
// request's header (httpUpdate) while PAPPL serves a connection
// (_papplClientProcessHTTP).
//
// Form token: PAPPL's papplClientGetCSRFToken is a hash of the server's
// session key alone, the same for every client. The program's is an HMAC,
// keyed by the session key, of a random session id that the first web page
// a browser gets sets as the cookie "qx-session" (HttpOnly,
// SameSite=Strict when it is set); PAPPL's own form check compares the form's token with
// it, so a form posted with another session's token, or without the
// cookie, is refused. Job buttons are checked with the form too
// (jobaccess.h), and the page's banner then says why in place of PAPPL's
// "Invalid form submission." (papplClientGetLocString).
#pragma once

#include <string>
#include <vector>

// From now on, in this process, requests must name the server; `listenNames`
// (which must outlive the server) are the names besides the server's host
// name it was told to listen on.
void GuardWebPages(const std::vector<std::string>* listenNames);
