'use strict';
// The places for sessions: at most maxSessions in all, and at most
// perAddress for one visitor's address, so one address cannot take them all.
// A place is taken when a session starts and given back once its directory
// is gone. Once closed (the server stopping), no place is free to anyone.

class Places {
  constructor(maxSessions, perAddress) {
    this.max_sessions_ = maxSessions;
    this.per_address_ = Math.min(perAddress, maxSessions);
    this.taken_ = 0;
    this.by_address_ = new Map();
    this.closed_ = false;
  }

  get perAddress() { return this.per_address_; }
  get maxSessions() { return this.max_sessions_; }

  // null when `address` may take a place now; otherwise 'server' or 'address',
  // whichever is full. A closed server is full.
  Full(address) {
    if (this.closed_ || this.taken_ >= this.max_sessions_) return 'server';
    if ((this.by_address_.get(address) ?? 0) >= this.per_address_) return 'address';
    return null;
  }

  // No place is free from now on; those taken are still given back.
  Close() {
    this.closed_ = true;
  }

  Take(address) {
    ++this.taken_;
    this.by_address_.set(address, (this.by_address_.get(address) ?? 0) + 1);
  }

  GiveBack(address) {
    --this.taken_;
    const left = this.by_address_.get(address) - 1;
    if (left > 0) this.by_address_.set(address, left);
    else this.by_address_.delete(address);
  }
}

// The visitor's address: the peer's, or with `trustProxy` the one a reverse
// proxy on this machine named last in X-Forwarded-For.
function VisitorAddress(request, trustProxy) {
  const peer = (request.socket.remoteAddress ?? '').replace(/^::ffff:/, '');
  if (!trustProxy || !(peer === '::1' || peer.startsWith('127.'))) return peer;
  const forwarded = request.headers['x-forwarded-for'];
  if (typeof forwarded !== 'string') return peer;
  const last = forwarded.split(',').at(-1).trim();
  return last === '' ? peer : last.replace(/^::ffff:/, '');
}

module.exports = { Places, VisitorAddress };
