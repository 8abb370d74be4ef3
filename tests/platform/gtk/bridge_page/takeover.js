// Once another account's program waits to take the address over, the front end loads itself again (as a
// dev server's reload makes it do), at an address no cache holds.
window.goAhead.then(() => location.assign('/index.html?reloaded'));
