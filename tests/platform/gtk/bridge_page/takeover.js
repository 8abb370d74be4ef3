// Once another account's program waits to take the address over, the front end reloads (as a dev server's
// reload makes it do).
window.goAhead.then(() => location.reload());
