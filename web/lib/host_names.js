'use strict';
// The names the server answers to. A browser sends the name it looked up in
// Host, so a page on another site whose name was pointed at this server's
// address (DNS rebinding) arrives with that site's name and is refused
// before anything else happens.

const os = require('node:os');

const kWildcards = new Set(['0.0.0.0', '::']);

// The host name of a Host header ("name:port", "[v6]:port", "name"), lower
// case and without a final dot; null when it is not one.
function hostName(header) {
  if (typeof header !== 'string') return null;
  const match = /^(?:\[([0-9a-f:.]+)\]|([^:[\]]+))(?::\d{1,5})?$/i.exec(header.trim());
  if (!match) return null;
  return (match[1] ?? match[2]).toLowerCase().replace(/\.$/, '');
}

function isLocalhostName(name) {
  return name === 'localhost' || name.endsWith('.localhost');
}

// A test of a Host header for a server listening on `listenHost`, also
// reached as each of `publicNames` (behind a proxy; lower case already).
function makeHostCheck(listenHost, publicNames) {
  const names = new Set(['127.0.0.1', '::1', ...publicNames]);
  if (kWildcards.has(listenHost)) {
    // Every address of this machine, as a visitor on the network would type it.
    for (const addresses of Object.values(os.networkInterfaces())) {
      for (const { address } of addresses ?? []) names.add(address.toLowerCase().replace(/%.*$/, ''));
    }
  } else {
    names.add(listenHost.toLowerCase());
  }
  return (header) => {
    const name = hostName(header);
    return name !== null && (names.has(name) || isLocalhostName(name));
  };
}

module.exports = { makeHostCheck };
