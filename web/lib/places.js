'use strict';
// The places for sessions: at most maxSessions in all, and at most
// perAddress for one visitor's address, so one address cannot take them all.
// A place is taken when a session starts and given back once its directory
// is gone. Once closed (the server stopping), no place is free to anyone.

class Places {
  #byAddress;
  #closed;
  #maxSessions;
  #perAddress;
  #taken;

  constructor(maxSessions, perAddress) {
    this.#maxSessions = maxSessions;
    this.#perAddress = Math.min(perAddress, maxSessions);
    this.#taken = 0;
    this.#byAddress = new Map();
    this.#closed = false;
  }

  get perAddress() { return this.#perAddress; }
  get maxSessions() { return this.#maxSessions; }

  // null when `address` may take a place now; otherwise 'server' or 'address',
  // whichever is full. A closed server is full.
  full(address) {
    if (this.#closed || this.#taken >= this.#maxSessions) return 'server';
    if ((this.#byAddress.get(address) ?? 0) >= this.#perAddress) return 'address';
    return null;
  }

  // No place is free from now on; those taken are still given back.
  close() {
    this.#closed = true;
  }

  take(address) {
    ++this.#taken;
    this.#byAddress.set(address, (this.#byAddress.get(address) ?? 0) + 1);
  }

  giveBack(address) {
    --this.#taken;
    const left = this.#byAddress.get(address) - 1;
    if (left > 0) this.#byAddress.set(address, left);
    else this.#byAddress.delete(address);
  }
}

// The visitor's address: the peer's, or with `trustProxy` the one a reverse
// proxy on this machine named last in X-Forwarded-For.
function visitorAddress(request, trustProxy) {
  const peer = (request.socket.remoteAddress ?? '').replace(/^::ffff:/, '');
  if (!trustProxy || !(peer === '::1' || peer.startsWith('127.'))) return peer;
  const forwarded = request.headers['x-forwarded-for'];
  if (typeof forwarded !== 'string') return peer;
  const last = forwarded.split(',').at(-1).trim();
  return last === '' ? peer : last.replace(/^::ffff:/, '');
}

module.exports = { Places, visitorAddress };
