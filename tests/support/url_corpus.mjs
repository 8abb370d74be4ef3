// Writes url_corpus.json: what Node's URL and URLSearchParams make of every input below, so that the C++
// tests compare against a real implementation of the URL Standard without needing node to run.
// Run: node tests/support/url_corpus.mjs  (from the repository root)
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const specialSchemes = ['http', 'https', 'ws', 'wss', 'ftp', 'file'];
const schemes = [...specialSchemes, 'foo', 'web+demo'];

const cases = []; // [input, base or null]
const add = (input, base = null) => cases.push([input, base]);

// Every scheme with the same set of tails.
const tails = [
  '://Example.COM:80/a/./b/../c', '://h:21/', '://h:443/', '://h:0/', '://h:00080/x', '://h:65535', '://h:65536',
  '://h:/', '://h:x/', '://user:pass@H/p?q#f', '://@h/', '://u@/', ':/\\h/p', ':\\\\h\\p', ':h/p', ':', '://',
  '://[::1]:8080/', '://1.2.3.4/', '://0x7f.1/', '://h/a%2fb/%2e/%2E%2e/c', '://h/?', '://h/#', '://h?a b#c d',
  '://h/ a"b<c>d`e{f}g|h^i', "://h/?'x'", '://h/\u00e9\u{1F4A9}', '://%41B.c/', '://h/../../x', '://h\\p\\q',
  ':///p', '://h/C|/x', '://h/.//p', '://EXAMPLE.com./', '://m\u00fcnchen.de/',
];
for (const scheme of schemes) for (const tail of tails) add(scheme + tail);
for (const scheme of ['HTTP', 'Https', 'FILE', 'Foo', 'a+b-c.d', '1a', '+a', 'a%62']) add(scheme + '://h/p');

// IPv4 in every form, as a special host and as an opaque one.
const ipv4Hosts = [
  '127.0.0.1', '0x7f.1', '127.1', '0177.0.0.1', '0177.1', '4294967295', '4294967296', '0x100000000', '0xffffffff',
  '1.2.3.4.5', '1.2.3.4.', '1.2.3.4..', '1.2.3.09', '09.1', '0x', '0x.0x.0', '0X7F.0X1', '1.256', '1.0x1000000',
  '192.168.0.257', '999999999999999999999', '1.2.3.08', '%30x7f.1', '\uff10\uff58\uff17\uff46.\uff11', '1..2',
  '..', '.', '0..0x300', 'foo.1', 'foo.0x4', 'foo.09', '1.2.3', '1.2', '0', '00', '000000000000000000000001',
  '0xgg', '1.0xffffff', '1.2.0xffff', '256.0.0.1', '1.2.3.4x', 'a.b.c.d.1', '0.0.0.0', '08',
];
for (const host of ipv4Hosts) {
  add(`http://${host}/`);
  add(`foo://${host}/`);
}

// IPv6: compression, embedded IPv4, the shortest form, and refusals.
const ipv6Hosts = [
  '[::]', '[::1]', '[1:0:0:2::3:0]', '[1::2:0:0:3]', '[0:0:0:0:0:0:0:1]', '[::ffff:192.168.0.1]', '[::127.0.0.1]',
  '[1:2:3:4:5:6:7:8]', '[1:2:3:4:5:6:7:8:9]', '[1:2:3:4:5:6:7]', '[::1:2:3:4:5:6:7]', '[1:2:3:4:5:6:7::]',
  '[1::2::3]', '[:1]', '[1:]', '[::1.2.3]', '[::1.2.3.4.5]', '[::01.2.3.4]', '[::1.2.3.256]', '[ffff::]',
  '[FFFF:0:0::1]', '[1:0:0:0:1:0:0:0]', '[::1%25eth0]', '[::1', '[12345::]', '[g::]', '[::ffff:1.2.3.4:5]',
  '[0::0.0.0.0]', '[1:2:3:4:5:6:1.2.3.4]', '[1:2:3:4:5:6:7:1.2.3.4]', '[::1.]', '[::.1]', '[1:2::3:4:0:0]',
  '[0:0:1:0:0:1:0:0]', '[]', '[:::]', '[::1]x', '[0001:02:003::]',
];
for (const host of ipv6Hosts) {
  add(`http://${host}/`);
  add(`foo://${host}/`);
  add(`http://${host}:81/p`);
}

// Domains: IDNA mapping, punycode, refused code points, percent-decoding.
const domains = [
  'm\u00fcnchen.de', 'M\u00dcNCHEN.de', 'xn--mnchen-3ya.de', 'XN--MNCHEN-3YA.DE', 'fa\u00df.de', '\u03c2.gr',
  '\uff25\uff38\uff21\uff2d\uff30\uff2c\uff25.com', '\u4f8b\u3048.\u30c6\u30b9\u30c8',
  '\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444', 'a\u3002b', 'a\uff0eb', 'xn--abc', 'xn--', 'xn--a.com',
  'a\u200db.com', '%E2%98%83.com', '%C3%BC.de', '%FF.com', '\u00fc..com', '\u00fc.com.', '\ufb00.com',
  'exa\u00admple.com', 'ex%00ample', 'a b', 'a<b', 'a>b', 'a%25b', 'a%b', '%41.com', 'xn--ls8h.la',
  '\u{1F4A9}.la', 'a^b', 'a|b', 'a[b', 'a]b', 'a\\b', 'a%7Cb', 'a%20b', 'a\u007fb', 'a\u0001b', 'a%01b',
  'a%2Fb', 'a%3Ab', 'a%40b', 'a%3Fb', 'a%23b', '\u0661\u0662.com', 'a*b', 'a!b', "a'b", 'a(b)', 'a,b;c',
  'a=b', 'a&b', 'a$b', 'a+b', 'a~b', 'a_b', 'a-b', 'A.B.C', 'localhost', 'LOCALHOST', 'a..b', '.a', 'a.',
  '\u0627\u0644\u0639\u0631\u0628\u064a\u0629.com', 'www.\u00e9xample.com', '\u00c9XAMPLE.com', '\u2603.net',
  '\u00fc.0x7f', '1.2.3.4.\u00fc', 'xn--nxasmq6b.com', '\u0430\u0431\u0432.com',
  'a'.repeat(70) + '.\u00fc', '\u00fc' + 'a'.repeat(70), '\u00fc' + '.abcdefghij'.repeat(30), '-a.\u00fc', 'a-.\u00fc',
  'ab--c.\u00fc', 'a.xn--ls8h', 'xn--mnchen-3ya.xn--abc', '\uff41.com', '\uff05\uff14\uff11.com', '\u0301a.com',
  'xn--zca.com', 'XN--ZCA.com', 'xn--ss-y.com', '\u216b.com', '\u2460.com', '\u01c6.com', '\u0131.com', '\u0130.com',
  '\u00ff.com', 'xn--tda', 'xn--u-ccb.com', '\u00fc_x.com', '\u00fc*x.com', '\u00fc~x.com', '\u00fc=x.com',
  '\u00fc x.com', '\u00fc%x.com', '\u00fc%25x.com', '\u00fc<x.com', '\u00fc.com%2F', '\u00fc.\u0661', '\u00fc.0',
  '\u0661.\u0661', '\u00df', '\u03a3.com', '\u00fc\u3002com', '\u00fc\uff61com', 'a.\u00fc\u3002', '\u00fc.',
  '.\u00fc', '\u00fc..', '\u2400.com', '\u00fc\u00a1x.com', 'l\u00b7l.com', '\u00fc\u2122.com', '\u00fc\u00bd.com',
  '\u24d0.com', 'xn--9hb.com', 'a.\u0661', '\u00fc.1.2', '\u200c.com', 'a\u200cb.com', '\u0928\u094d\u200d.com',
  '\u00fc\u0000.com', '%C3%BC%2E%C3%BC', '\u00fc%2E0x7f', '\u0430\u0431\u0432\uff0ecom',
];
for (const host of domains) {
  add(`http://${host}/`);
  add(`foo://${host}/`);
}

// Percent-encoding of paths, queries and fragments, special and not.
const encodings = [
  '/ !"#$%&\'()*+,-./:;<=>?@[\\]^_`{|}~', '?q= !"$%&\'()*+,-./:;<=>?@[\\]^_`{|}~', '#f= !"#$%&\'()*+,-./:;<=>?@[\\]^_`{|}~',
  '/%', '/%z', '/%zz', '/%2', '/%41', '/%7e', '/\u00e9?\u00e9#\u00e9', '/\u20ac', '/\u{10ffff}', '/\ufffd',
  '?%', '?%zz', '#%', '#%zz', '/a?b?c#d#e', '/\u0000\u0001\u001f\u007f', '/a%00b',
];
for (const tail of encodings) {
  add('http://h' + tail);
  add('foo://h' + tail);
  add('foo:' + tail.slice(1));
}

// Dot segments, plain and percent-encoded.
const dots = [
  '/a/b/c/./../../g', '/./', '/../', '/a/%2e%2E/b', '/a/.%2e/b', '/a/%2e./b', '/a/..', '/a/.', '/a/b/..?q',
  '/a/b/.#f', '/a/./b/../../../c', '/..', '/.', '/a/.../b', '/a/..b/c', '/a/%2e%2e%2e/b', '/a/b/%2E',
  '/a//../b', '/a/\\..\\b', '/%2e%2E/%2e/x',
];
for (const path of dots) {
  add('http://h' + path);
  add('foo://h' + path);
  add('foo:' + path);
}
add('foo:/.//p');
add('foo:/..//p');
add('web+demo:/.//not-a-host/');
add('foo:/a/..//b');

// File URLs, with and without a base.
const files = [
  'file:///C:/x', 'file:C:/x', 'file://C:/x', 'file:///C|/x', 'file:/C|\\x', 'file://localhost/etc',
  'file://LOCALHOST/x', 'file://host/share', 'file:///..', 'file:///C:/../..', 'file:c:\\foo\\bar',
  'file://a:80/x', 'file:', 'file:?q', 'file:#f', 'file:////x', 'file:\\\\server\\x', 'file:..', 'file://[::1]/x',
  'file://1.2.3/x', 'file://%41/x', 'file:///C:', 'file:///C:/', 'file:/C:/../../x', 'file://C|/',
  'file://ab/C:/x', 'file:///c:/x/./..', 'file://h\u00fc/x', 'file://x y/', 'file:///a b/\u00e9', 'file://u@h/',
  'file:/x', 'file:x', 'file:///%2e%2e/x', 'file:///C:/%2e%2e', 'file:///.C:/x', 'file:C|', 'file:/C|#f',
];
for (const input of files) add(input);
for (const input of ['..', '../../..', '/x', 'd:', 'D|/y', '//h/x', '?q', '#f', '', 'C|/x', '\\\\x\\y', 'x',
  '/C:/z', '//localhost/p', 'file:y', 'file:/y', 'file:', 'file:?z', '.', './d:', '/..', 'http://h/']) {
  add(input, 'file:///C:/a/b');
  add(input, 'file://host/dir/file');
}

// Leading and trailing controls and spaces, inner tabs and newlines.
const whitespace = [
  '  http://a/  ', '\t\nhttp://a/\t', 'ht\ttp://a', 'http://a\n/b', '\u0000http://a/\u001f', 'http://a/\u0000x',
  'http://a/ b', '\u00a0http://a', 'http://a/\u007f', 'http://a\u0000b/', 'http://a/\u00a0', '\u0001 http://h/ \u0002',
  'h\nt\rt\tp:/\t/h\n/p\r?q\t#f\n', 'http://a/\u2028', '\ufeffhttp://a/', 'http://a /', 'http:// a/', ' \t ',
  '', 'http://h/p\u000b', '\u000bhttp://h/', 'http://h:8\t0/', 'http://u\ts\ne:p\rw@h/',
];
for (const input of whitespace) {
  add(input);
  add(input, 'http://base.example/dir/');
}

// Backslashes.
for (const input of ['http:\\\\a\\b\\c', 'http:/\\a', 'foo:\\\\a\\b', 'http://a\\b?c\\d#e\\f', 'https:\\/a',
  '\\\\a\\b', 'http:\\a', 'ws:\\\\h\\', 'foo://h\\p']) {
  add(input);
  add(input, 'http://base.example/dir/');
}

// Credentials.
for (const input of ['http://user@h', 'http://user:pass@h', 'http://:pass@h', 'http://user:@h', 'http://@h',
  'http://a@b@c', 'http://a:b:c@h', 'http://u%20s@h', 'http://\u00fc:\u00df@h', 'http://user@/', 'http://@/',
  'http://us er:p<a>ss@h', 'https:user:pass@host', 'http://a:b@h:1/p', 'foo://u:p@h/', 'http://a/b@c',
  'http://a?b@c', 'http://a#b@c', 'http://%40:%3A@h/', 'http://a:b@@h/', 'http://[::1]@h/', 'http://u@[::1]/',
  'http://:@h/', 'http://u:p@/', 'foo://@/', 'foo://u@', 'http://u;p=x@h/', 'http://u/p@h/', 'http://u\\p@h/',
  'foo://u\\p@h/', 'http://u^|`{}@h/']) add(input);

// Empty queries and fragments, opaque paths.
for (const input of ['http://a/?', 'http://a/#', 'http://a/?#', 'http://a?', 'http://a#', 'foo:?', 'foo:#',
  'foo://h?', 'foo://h#', 'mailto:a@b.c', 'data:text/plain,hello world', 'javascript:alert(1)',
  'urn:isbn:0451450523', 'sc:\\../', 'sc://\u00f1', 'sc://%/', 'sc://@/', 'sc://te@s:t@/', 'sc://:/', 'sc://:12/',
  'sc://[/', 'sc://\\/', 'sc://]/', 'sc:/// ', 'a:\u0001 b', 'about:blank', 'blob:https://a/b', 'sc://a b/',
  'sc://a<b/', 'sc://a^b', 'sc://a|b', 'sc://\u00fc/', 'sc:a b ?c', 'sc:a b #c', 'sc:\u00e9?\u00e9#\u00e9',
  'sc:/', 'sc:', 'sc://', 'sc:///', 'sc:////', 'sc://h:99999/', 'sc://h:1x/', 'sc://h:/', 'sc:?\'x\'',
  'tel:+1 555', 'sc:a%zz', 'sc:a\u0000b']) add(input);

// Relative references against several bases.
const relatives = ['', '?', '#', '?x', '#y', 'g', './g', 'g/', '/g', '//g', '../g', '../../../g', '.', '..', './',
  '../', 'g;x', 'g?y/./x', 'g#s/../x', '\\\\g', '\\g', 'http:g', 'https:g', 'ftp:g', '//@/', '//u:p@h', ':',
  ':foo', 'g:h', ';x', '%2e%2e/x', '..\\x', ' g ', '\tg', '//[::1]', '//h:99999', '$metadata', '/.//g', '..//g',
  '?a#b', 'http:/g', 'http://g', 'foo:g', 'foo:/g', '//', '///g', 'http:'];
for (const base of ['http://example.com/dir/file?q#f', 'foo://h/a/b', 'foo:/a/b', 'https://u:p@h:8443/a/b/']) {
  for (const input of relatives) add(input, base);
}
for (const input of ['#frag', 'x', '?q', '', '#', '//h']) {
  add(input, 'mailto:a@b');
  add(input, 'sc:opaque?q#old');
}

// The agent's own addresses: OData endpoints, the service base URL, sign-in addresses.
for (const input of ['HTTP://Example.COM:80/a/./b/../c', 'https://Example.com/odata/standard.odata/',
  'http://localhost:8080/api', 'https://user:pass@host/odata', 'http:user:pass@host/', 'ftp://host/odata',
  'host/odata', 'https://h/a/b/$metadata', 'https://h/a?x', 'https://h/a?', 'https://h/a#',
  'http://srv/InfoBase/odata/standard.odata', 'http://SRV:8080/InfoBase//odata/', 'https://h/%D0%B1%D0%B0%D0%B7%D0%B0/',
  'https://h/\u0431\u0430\u0437\u0430/odata/', 'http://127.0.0.1:8080/api/', 'https://api.example.com/gateway/api/',
  'https://login.example.com/auth?client_id=x&state=y', 'HTTPS://LOGIN.example.com/', '  https://a/  ']) add(input);
add('$metadata', 'https://h/a/b/');
add('$metadata', 'http://srv/InfoBase/odata/standard.odata/');

// Inputs for the external sign-in address check: decided below the way the shell decides them.
const externalOnly = [
  ' https://a/ ', '\u00a0https://a/\u2003', '\u3000https://a/\u0085', '\ufeffhttps://a/', 'HTTPS://A/',
  'HtTp://a/', '/relative', 'relative', 'ftp://a/', 'file:///etc/passwd', 'javascript:alert(1)', 'ws://a/',
  'https://u:p@a/', 'https://u@a/', 'https://:p@a/', 'https://@a/', 'https://a/#', 'https://a/#x', 'https://a/?#',
  'https://a/?PASSWORD=1', 'https://a/?%74oken=1', 'https://a/?token_type=x', 'https://a/?authority=1',
  'https://a/?x=token', 'https://a/?=token', 'https://a/?&&', 'https://a/?pwd', 'https://a/?Auth=1',
  'https://a/?x=1&apikey=2', 'https://a/?SECRET', 'https://a/?api_key=', 'https://a/?api%5Fkey=1',
  'https://a/?access+token=1', 'https://a/?access_token=1', 'https://a/?authorization=Bearer',
  'https://a/?client_secret=1', 'https://a/?refresh_token=1', 'https://a/?password', 'https://a/?token%3D1',
  'https://a/?t%6Fken', 'https://a/?%FFtoken=1', 'https://a/?token =1', 'https://a/? token=1', 'https://a/?tok+en=1',
  'https://a/?a=1;token=2', 'https://a/path/token=1', 'https://a/?=&token', 'https://a/?apiKey=1', 'https://a/?TOKEN',
  'https://a/?%70wd=1', 'https://a/?p%77d', 'https://a/?to\tken=1', 'https://a/?tok\nen', 'https://a/?x#token',
  'https://login.example.com/authorize?client_id=abc&redirect_uri=https%3A%2F%2Fapp%2Fcb&state=s',
  'https://a/?q=\u00e9', 'https://\u00fc.de/?q', 'https://a/\u0000', 'https://a:443/', 'https://a b/',
  'https:a/', 'https:/a/', 'https:\\\\a\\', 'https://a/\ttoken', 'http://[::1]:8080/cb?code=1',
  'https://a/?auth%00=1', 'https://a/?secret%20=1', 'https://a/?=', 'https://a/?==token', 'https:', 'https://',
];

// Odd corners of the state machine, each without a base and against an ordinary one.
const corners = [
  'http://a:b@c:29/d', 'http::@c:29', 'http://&a:foo(b]c@d:2/', 'http://::@c@d:2', 'http://foo.com:b@d/',
  'http://foo.com/\\@', 'http:\\\\foo.com\\', 'http:\\\\a\\b:c\\d@foo.com\\', 'foo:/', 'foo:/bar.com/',
  'foo://///////', 'foo://///////bar.com/', 'foo:////://///', 'c:/foo', '//foo/bar', 'http://foo/path;a??e#f#g',
  'http://foo/abcd?efgh?ijkl', 'http://foo/abcd#foo?bar', '[61:24:74]:98', 'http:[61:27]/:foo', 'http://[1::2]:3:4',
  'http://2001::1', 'http://2001::1]', 'http://2001::1]:80', 'http://[0:0:0:0:0:0:13.1.68.3]', 'http:/example.com/',
  'ftp:/example.com/', 'madeupscheme:/example.com/', 'file:/example.com/', 'ftps:/example.com/', 'ws:/example.com/',
  'data:/example.com/', 'javascript:/example.com/', 'mailto:/example.com/', 'http:example.com/', 'ftp:example.com/',
  'madeupscheme:example.com/', 'file:example.com/', '/a/b/c', '/a/ /c', '/a%2fc', '/a/%2f/c', '#\u03b2',
  'data:text/html,test#test', 'tel:1234567890', 'ssh://example.com/foo/bar.git', 'file:c:\\foo\\bar.html',
  '  File:c|////foo\\bar.html', 'C|/foo/bar', '/C|\\foo\\bar', '//C|/foo/bar', '//server/file', '\\\\server\\file',
  '/\\server/file', 'file:///foo/bar.txt', '//', '///', '///test', 'file://test', 'file://localhost',
  'file://localhost/', 'file://localhost/test', 'test', 'file:test', 'http://example.com/././foo',
  'http://example.com/./.foo', 'http://example.com/foo/.', 'http://example.com/foo/./', 'http://example.com/foo/bar/..',
  'http://example.com/foo/bar/../', 'http://example.com/foo/..bar', 'http://example.com/foo/bar/../ton/../../a',
  'http://example.com/foo/../../..', 'http://example.com/foo/%2e', 'http://example.com/foo/%2e%2',
  'http://example.com/foo/%2e./%2e%2e/.%2e/%2e.bar', 'http://example.com////../..', 'http://example.com/foo/bar//../..',
  'http://example.com/foo%2zbar', 'http://example.com/foo%2\u00c2\u00a9zbar', 'http://example.com/foo%41%7a',
  'http://example.com/foo\t\u0091%91', 'http://example.com/(%28:%3A%29)', 'http://example.com/%7Ffp3>*!&%23;',
  'http://example.com/@asdf%40', 'http://example.com/\u4f60\u597d', 'http://example.com/\u2025/foo',
  'http://example.com/\ufeff/foo', 'http://example.com/\u202e/foo/\u202d/bar', 'http://www.google.com/foo?bar=baz# \u00bb',
  'data:test# \u00bb', 'http://192.0x00A80001', 'http://www/foo%2Ehtml', 'http://www/foo/%2E/html', 'http://user:pass@/',
  'http://%25DOMAIN:foobar@foodomain.com/', 'http://foo:-80/', 'httpa://foo:80/', 'gopher://foo:70/', 'ws://foo:815/',
  'wss://foo:80/', 'http://[www.google.com]/', 'http://www.google.com:80@/', 'http://a.b.c.xn--pokxncvks',
  'http://10.0.0.xn--pokxncvks', 'http://a.b.c.XN--pokxncvks', 'http://10.0.0.XN--pokxncvks', 'sc::a@example.net',
  'sc:a@example.net', 'sc:\\a@example.net', 'sc:/a@example.net', 'sc:::', 'http://[:]', 'sc://[:]',
  'http://ex%2Eample.com', 'http://%30%78%63%30%2e%30%32%35%30.01', 'http://%30%78%63%30%2e%30%32%35%30.01%2e',
  'http://%3g%78%63%30%2e%30%32%35%30%2E.01', 'http://192.168.0.1 hello', 'https://x x:12',
  'http://\uff10\uff38\uff43\uff10\uff0e\uff10\uff12\uff15\uff10\uff0e\uff10\uff11', 'http://./', 'http://../', 'h://.',
  'about:/../', 'data:/../', 'javascript:/../', 'mailto:/../', 'http://\u001f!"$&\'()*+,-.;=_`{}~/',
  'sc://\u001f!"$&\'()*+,-.;=_`{}~/', 'ftp://example.com%80/', 'ftp://example.com%A0/', 'https://%e2%98%83.%e2%98%83',
  'http://facebook.com/?foo=%7B%22abc%22', 'https://localhost:3000/jqueryui@1.2.3',
  'h\tt\nt\rp://h\to\ns\rt:9\t0\n0\r0/p\ta\nt\rh?q\tu\ne\rry#f\tr\na\rg', '??a=b&c=d', 'http:', 'sc:',
  'http://example.com/?%0A', 'non-spec:/.//', 'non-spec:/..//', 'non-spec:/a/..//', 'non-spec:/.//path',
  'non-spec:/..//path', 'non-spec:/a/..//path', '/.//path', '/..//path', 'non-spec:/../path', 'file:/.//p',
  'http://1.2.3.4:0x50/', 'http://a:08/', 'http://a:8a', 'http://a:\u0661/', 'http://a:80\\x', 'foo://a:80\\x',
  'http://a%2Eb/', 'http://a%2eb%2Ec/', 'http://%2E/', 'http://%2E%2E/', 'http://0x7f%2E1/', 'HTTP://%41%42.C/',
];
for (const input of corners) {
  add(input);
  add(input, 'http://example.org/foo/bar');
}
for (const base of ['sc:sd', 'sc:sd/sd', 'sc:/pa/pa', 'sc://ho/pa', 'sc:///pa/pa']) {
  for (const input of ['i', '../i', '/i', '?i', '#i', '']) add(input, base);
}

// Setters: the path replaced as the endpoint and base URL normalisation do, and the query and fragment.
const setterUrls = ['http://Example.COM:80/a/b?q#f', 'https://h/', 'foo://h/x', 'foo:/x', 'foo://h', 'mailto:a@b',
  'file:///C:/x', 'file://host/x', 'sc:opaque', 'sc:a b ?c#d', 'sc:a b ?c', 'sc:a b #c'];
const setterValues = {
  pathname: ['/api', '/gateway/api', '', '/', 'a b', '?x', '#y', '..', '/a/../b', '/a/./b/', '\\x\\y', '%2e',
    '//p', 'C:', 'C|/d', '/\u00e9/%', '/$metadata', 'x\ty\nz', '/a/b/', '.'],
  search: ['', '?', 'a=b', '??a', '#x', 'a b\'c', '\u00e9', 'x\ty'],
  hash: ['', '#', 'x', '##x', 'a b`c', '\u00e9', 'x\ny'],
};
const setters = [];
for (const url of setterUrls) {
  for (const [setter, values] of Object.entries(setterValues)) {
    for (const value of values) {
      const parsed = new URL(url);
      parsed[setter] = value;
      setters.push({ url, setter, value, href: parsed.href });
    }
  }
}

const urlFields = ['href', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname', 'search',
  'hash'];

function parse(input, base) {
  try {
    const url = base === null ? new URL(input) : new URL(input, base);
    const entry = { input, base, failure: false };
    for (const field of urlFields) entry[field] = url[field];
    return entry;
  } catch {
    return { input, base, failure: true };
  }
}

const credentialKeys = ['pwd', 'auth', 'token', 'apikey', 'secret', 'api_key', 'password', 'access_token',
  'authorization', 'client_secret', 'refresh_token'];

const trimWhiteSpace = (text) => text.replace(/^\p{White_Space}+|\p{White_Space}+$/gu, '');

function decideExternal(input) {
  const trimmed = trimWhiteSpace(input);
  // The browser is handed the trimmed text itself, which cannot carry a NUL on.
  if (trimmed.includes('\u0000')) return { input, answer: 'invalidUrl' };
  let url;
  try {
    url = new URL(trimmed);
  } catch {
    return { input, answer: 'invalidUrl' };
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return { input, answer: 'invalidUrl' };
  if (url.username !== '' || url.password !== '' || url.href.includes('#')) return { input, answer: 'unsafeUrl' };
  for (const [name] of new URLSearchParams(url.search)) {
    const key = name.replace(/[A-Z]/g, (c) => c.toLowerCase());
    if (key !== '' && credentialKeys.includes(key)) return { input, answer: 'unsafeUrl' };
  }
  return { input, answer: 'open', opened: trimmed };
}

const formInputs = ['a=b&c=d', 'a+b=c+d', '%41=%42', 'a', '=b', 'a=', '&&a=1&&', 'a=b=c', '%zz=%', '%FF=%C3%28',
  '%E2%82=x', '\u00e9=1', 'a%2Bb=c%26d', '', '&', '=', '%', 'a%=b', ';a=b', 'a=1;b=2', '+', '%2', '%e2%82%ac',
  '%F0%9F%92%A9', '%ED%A0%80', '%C0%80', '%EF%BB%BFa=b', 'a=%20+%2B', '==', 'a==b', '%3D=%26', 'x&y&x',
  '%F4%90%80%80=1', '%f0%9f%92=%f0', 'a\u0000b=c', '%00=%00', 'k=v&k=w', 'caf%C3%A9=%E2%98%83', '?a=b',
  '#a=b', 'a=b#c', '%2%41', '%%41', 'a+%2B+b', '%E0%A0=1', '%80%80', '%c3%bc=%C3%BC', '&=&=&'];

const corpus = {
  urls: cases.map(([input, base]) => parse(input, base)),
  // The constructor drops one leading "?", which the form parser itself keeps.
  forms: formInputs.map((input) => ({ input, pairs: [...new URLSearchParams('?' + input)] })),
  setters,
  external: [...new Set([...cases.filter(([, base]) => base === null).map(([input]) => input), ...externalOnly])]
    .map(decideExternal),
};

const lines = (entries) => entries.map((entry) => '  ' + JSON.stringify(entry)).join(',\n');
const text = `{"node":${JSON.stringify(process.version)},\n"urls":[\n${lines(corpus.urls)}\n],\n"forms":[\n${
  lines(corpus.forms)}\n],\n"setters":[\n${lines(corpus.setters)}\n],\n"external":[\n${lines(corpus.external)}\n]}\n`;
const out = join(dirname(fileURLToPath(import.meta.url)), 'url_corpus.json');
writeFileSync(out, text);
console.log(`${corpus.urls.length} URLs, ${corpus.forms.length} form bodies, ${corpus.setters.length} setter calls, ${corpus.external.length} external addresses`);
