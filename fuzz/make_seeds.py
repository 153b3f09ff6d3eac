#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz targets into fuzz/corpus/<target>/.

Seed files are named seed-<hash>; the files that fuzz runs add are named by
libFuzzer (the SHA-1 of their bytes). Run again after changing this file.
"""
import hashlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

PAGES = [
    b"",
    b"hello",
    b"<div><a href=\"/x\">Link</a></div>\n",
    b"<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n"
    b"<div class=c id=i><a href='u' class=\"k\">x &amp; y</a><br/></div>\n</body></html>\n",
    b"<ul><li>a<li>b</ul><p>a<p>b<table><tr><td>1<td>2<tr><td>3</table>",
    b"<input type=text> x <p>y<br></br><img src=a alt=\"&quot;q&quot; &amp; 's'\">",
    b"<div><span>a</div>b<div>a</span></div>",
    b"<!-- c<d --><![CDATA[<raw>&]]><?php echo 1 ?><!ELEMENT x <y>>",
    b"x &nbsp; y &lt;b&gt; &#65;&#x41;&#;&#X41; &amp &unknown; a&nbsp;b",
    b"<a HREF=x href=y Href=\"z\" disabled checked/ data-x='1  2 ' v=a&nbsp;b>t</a>",
    b"<script>if (a < b) x();</script><style>p>q{}</style>",
    b"\xef\xbb\xbf<p>bom</p>\r\nline\rline\r\n",
    b"<dl><dt>a<dd>b<dt>c</dl><select><optgroup><option>1<option>2</select>",
    b"<div>" * 40 + b"<a href=1>deep</a>" + b"</div>" * 40,
    b"<didfgv><sdfga hdsfgref=1>x</sdfga><a href=2>y</a></didfgv>",
    b"<a " + b" ".join(b"k%d=v" % i for i in range(50)) + b">many</a>",
    b"</x></y>top<a =x><a/ ><\x80\xff name=\xc3\xa9>",
    b"a < b & c > d \" ' \x00 after nul",
    b"x" * 9000 + b"<p>after a long run</p>",
    b"/" * 100 + b"\n" * 100 + b"<a href=/" + b"/" * 50 + b">",
]

RESPONSES = [
    b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
    b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
    b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;name=value\r\nhello\r\n3\r\nabc\r\n0;x\r\n\r\n",
    b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nab",
    b"HTTP/1.0 200 OK\r\n\r\nuntil the end",
    b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil close",
    b"HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\nnot read",
    b"HTTP/1.1 204 No Content\r\nContent-Length: 4\r\n\r\nxxxx",
    b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
    b"HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n"
    b"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext",
    b"HTTP/1.1 301 Moved\r\nLocation: http://other.example:8080/a?b\r\nContent-Length: 1\r\n\r\nx"
    b"HTTP/1.1 307 Temp\r\nLocation: other.html\r\nConnection: close\r\n\r\n"
    b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
    b"".join(b"HTTP/1.1 302 Found\r\nLocation: /r%d\r\nContent-Length: 0\r\n\r\n" % i
             for i in range(7)),
    b"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n",
    b"HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000\r\n\r\nshort",
    b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nfour",
    b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
    b"HTTP/2 200 OK\r\n\r\n",
    b"http/1.1 200 OK\nContent-Length: 3\n\nabc",
    b"HTTP/1.1 200 OK\rContent-Length: 3\r\rabc",
    b"ICY 200 OK\r\n\r\n",
    b"HTTP/1.1 200 OK\r\n: empty\r\nno colon\r\n\r\n",
    b"HTTP/1.1 200 OK\r\nContent-Length : 3\r\n folded: x\r\n\r\nabc",
    b"HTTP/1.1 abc\r\n\r\n",
    b"HTTP/1.1 2\r\n\r\n",
    b"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n",
    b"HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n",
    b"HTTP/1.1 200 OK\r\n" + b"".join(b"h%d: v\r\n" % i for i in range(60)) + b"\r\n",
    b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5 \r\nhello\r\n",
    b"HTTP/1.1 200",
    # Hostile shapes: one header repeated until the head is large, with CR LF,
    # lone LF and in an interim head; control bytes in the status text and in
    # a header line.
    b"HTTP/1.1 200 OK\r\n" + b"X: a\r\n" * 1300 + b"Content-Length: 2\r\n\r\nok",
    b"HTTP/1.1 204 No Content\n" + b"x:\n" * 2500 + b"\n",
    b"HTTP/1.1 100 Continue\r\n" + b"X: a\r\n" * 600 + b"\r\n"
    b"HTTP/1.1 200 OK\r\n" + b"X: b\r\n" * 600 + b"Content-Length: 0\r\n\r\n",
    b"HTTP/1.1 404 \x1b]0;owned\x07\x1b[2J\r\nContent-Length: 0\r\n\r\n",
    b"HTTP/1.1 503 \x00\x01\x08\x7f\t\x9b2J\r\n\r\n",
    b"\x1b[31mHTTP/1.1 200 OK\r\n\r\n",
    b"HTTP/1.1 200 OK\r\nX-\x1b[2J: \x1b]0;t\x07\r\nContent-Length: 0\r\n\r\n",
    b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\x1b[2J\r\n",
]

# A first byte of 0x01 puts the page behind filler: the next byte times 8 is
# where the character buffer's first window ends in the rest of the page.
PAGES += [b"\x01" + bytes([k]) + page for k, page in
          [(0, PAGES[3]), (3, PAGES[9]), (10, PAGES[11]), (40, PAGES[19]), (1, PAGES[7])]]

ADDRESSES = [
    b"http://example.com/",
    b"http://example.com",
    b"HTTPS://example.com/a",
    b"ftp://example.com/file",
    b"http://user:secret@example.com:8080/a/b?x=1#frag\n/next",
    b"http://[::1]:80/v6?q\nhttp://[fe80::1%25eth0]/",
    b"http://h/dir/page\nother.html",
    b"http://h/a/b/c?q\n../../g;x?y#s",
    b"http://h/a\n//other.host/p",
    b"http://h/a\n?only-query",
    b"http://h/a\n#frag",
    b"http://h/a\nhttps://secure.example/",
    b"http://h:99999/\n",
    b"http://h:+80/\n",
    b"http://h:abc/",
    b"mailto:User@Example.COM",
    b"urn:isbn:0451450523",
    b"/just/a/path",
    b"//host/path",
    b"example.com",
    b"",
    b"http://a\rb/",
    b"http://h/%2e%2E/./x/../y\n./z/./../w",
    b"x+y.z-w://h@i@j:k:l/m",
]

# Small certificates for the CA file seeds (EC P-256, made with the openssl
# command line): a CA, a second name in two attributes, and the CA as a
# TRUSTED CERTIFICATE block with trust settings.

CA_CERT_A = (
    b"-----BEGIN CERTIFICATE-----\n"
    b"MIIBejCCAR+gAwIBAgIUTXFPQDaJsKYAHtIBFSbdqTfcr88wCgYIKoZIzj0EAwIw\n"
    b"EjEQMA4GA1UEAwwHU2VlZCBDQTAeFw0yNzAxMDIxMTAwMTJaFw0zNjEyMzAxMTAw\n"
    b"MTJaMBIxEDAOBgNVBAMMB1NlZWQgQ0EwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNC\n"
    b"AAS4Bg1Cho6/iFlwta9ilE4HizRqTEm5PZb8mmeBbRDOpSiDlFkA6Hizh93HPran\n"
    b"q+pOB3QAV6rSMUK1f+u/15rdo1MwUTAdBgNVHQ4EFgQUMZHN5eJ9sSValVQ1Ymcn\n"
    b"7rz9x+IwHwYDVR0jBBgwFoAUMZHN5eJ9sSValVQ1Ymcn7rz9x+IwDwYDVR0TAQH/\n"
    b"BAUwAwEB/zAKBggqhkjOPQQDAgNJADBGAiEAigpJPBs6VXPKDHuZov4w4LLqDUXR\n"
    b"xvd3CfKLKGs1vIUCIQDWYEOjKSKdA9t+f+CT9O16EvDaC8uhz4k92FzASEONoQ==\n"
    b"-----END CERTIFICATE-----\n"
)

CA_CERT_B = (
    b"-----BEGIN CERTIFICATE-----\n"
    b"MIIBlzCCAT2gAwIBAgIUa+e/KjdGpxC6b4ADNiztuNcpeY8wCgYIKoZIzj0EAwIw\n"
    b"ITENMAsGA1UECgwEU2VlZDEQMA4GA1UEAwwHc2VlZCBjYTAeFw0yNzAxMDIxMTAw\n"
    b"MTJaFw0zNjEyMzAxMTAwMTJaMCExDTALBgNVBAoMBFNlZWQxEDAOBgNVBAMMB3Nl\n"
    b"ZWQgY2EwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAAQ6PxF9XMKw61DgaxKG51wl\n"
    b"0ZeEh9EY+Y6Z1WtEejLfWfIWbVz91eg4EC84iQ8AgiGbnp6Snx2G7BlQhzne2vEB\n"
    b"o1MwUTAdBgNVHQ4EFgQUc7g87dj/YSbyOT2Y3JelXOn2pAgwHwYDVR0jBBgwFoAU\n"
    b"c7g87dj/YSbyOT2Y3JelXOn2pAgwDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQD\n"
    b"AgNIADBFAiAFCEPT0K2Om/6ury290SqiHPNZetCAt6nmG2meSldLkAIhAOwr+bB0\n"
    b"XKpH1nxt0gk0KeS0TOgUg6ROxP7AyCo5/ipJ\n"
    b"-----END CERTIFICATE-----\n"
)


def _pem(name, der, width=76):
    import base64
    text = base64.b64encode(der)
    lines = b"".join(text[i:i + width] + b"\n" for i in range(0, len(text), width))
    return b"-----BEGIN " + name + b"-----\n" + lines + b"-----END " + name + b"-----\n"


def _der(pem):
    import base64
    lines = pem.split(b"\n")
    return base64.b64decode(b"".join(lines[1:-2]))


# The CA's DER followed by its trust settings (server and client use),
# in 64-column lines as the openssl command line writes them.
CA_TRUSTED_A = _pem(b"TRUSTED CERTIFICATE",
                    _der(CA_CERT_A) + bytes.fromhex("3018300a06082b06010505070301a00a06082b06010505070302"),
                    width=64)


def _element(tag, contents):
    n = len(contents)
    if n < 0x80:
        head = bytes([n])
    elif n < 0x100:
        head = bytes([0x81, n])
    else:
        head = bytes([0x82, n >> 8, n & 0xFF])
    return bytes([tag]) + head + contents


def _name(*relatives):
    """A Name of relative names, each a list of (type, tag, value)."""
    return _element(0x30, b"".join(
        _element(0x31, b"".join(_element(0x30, _element(0x06, t) + _element(tag, v))
                                for t, tag, v in rdn)) for rdn in relatives))


_CN, _O, _OU = b"\x55\x04\x03", b"\x55\x04\x0a", b"\x55\x04\x0b"

# Runs of names that the library's comparison calls equal, spelled in other
# case, white space, string types and orders inside a relative name.
NAME_RUNS = [
    _name([(_CN, 0x0C, b"Scraper CA")]) + _name([(_CN, 0x13, b"  scraper\t CA ")]) +
    _name([(_CN, 0x1E, "SCRAPER ca".encode("utf-16-be"))]),
    _name([(_O, 0x13, b"Scraper"), (_OU, 0x13, b"Tests")]) +
    _name([(_OU, 0x0C, b"tests"), (_O, 0x16, b"SCRAPER")]),
    _name([(_CN, 0x0C, "\u00d1ame".encode())]) + _name([(_CN, 0x14, b"\xd1ame")]) +
    _name([(_CN, 0x1C, "\u00d1AME".encode("utf-32-be"))]),
    _name([(_CN, 0x12, b"12")]) + _name([(_CN, 0x13, b"12")]) + _name([], [(_CN, 0x0C, b"x")]),
]

def _elements(der):
    """The elements of `der`, each with its tag and length."""
    out = []
    while len(der) >= 2:
        n, head = der[1], 2
        if n & 0x80:
            count = n & 0x7F
            n, head = int.from_bytes(der[2:2 + count], "big"), 2 + count
        out.append(der[:head + n])
        der = der[head + n:]
    return out


def _contents(element):
    return element[2 + (element[1] & 0x7F if element[1] & 0x80 else 0):]


def _with_names(der, issuer=None, subject=None):
    """A certificate's DER with its issuer or subject Name replaced."""
    outer = _elements(_contents(der))
    tbs = _elements(_contents(outer[0]))
    if issuer is not None:
        tbs[3] = issuer
    if subject is not None:
        tbs[5] = subject
    return _element(0x30, _element(0x30, b"".join(tbs)) + outer[1] + outer[2])


# Names the library decodes inside a certificate though not on their own or
# not through a generic value: a Name with a primitive SEQUENCE tag, and the
# empty Name with a long-form length.
_CA_A_NAME = _elements(_contents(_elements(_contents(_der(CA_CERT_A)))[0]))[3]
_PRIMITIVE_NAME = b"\x10" + _CA_A_NAME[1:]
_LONG_EMPTY_NAME = b"\x30\x81\x00"
ODD_NAMES = [
    _pem(b"CERTIFICATE", _with_names(_der(CA_CERT_A), _PRIMITIVE_NAME, _PRIMITIVE_NAME)) + CA_CERT_B,
    _pem(b"CERTIFICATE", _with_names(_der(CA_CERT_A), issuer=_LONG_EMPTY_NAME)) + CA_CERT_B,
    _pem(b"TRUSTED CERTIFICATE", _with_names(_der(CA_CERT_A), subject=_LONG_EMPTY_NAME) +
         bytes.fromhex("300c300a06082b06010505070301"), width=64) + CA_CERT_B,
]


def _generator_choices(count):
    """Inputs that the target hands to the bundle generator as its choices
    (a first byte 0xCA, then the choices): bundles of all kinds to start from."""
    import random
    chooser = random.Random(20270104)
    return [b"\xca" + bytes(chooser.randrange(256) for _ in range(chooser.choice([16, 64, 256, 1024, 4096])))
            for _ in range(count)]


CA_FILES = [
    b"",
    CA_CERT_A,
    CA_CERT_A + CA_CERT_B,
    CA_CERT_B + b"# text between blocks\n" + CA_CERT_A + CA_CERT_A,
    CA_TRUSTED_A + CA_CERT_A,
    CA_CERT_A.replace(b"CERTIFICATE", b"X509 CERTIFICATE"),
    CA_CERT_A[:-30],
    CA_CERT_A.replace(b"-----END CERTIFICATE", b"-----END X509 CRL"),
    _pem(b"PUBLIC KEY", b"\x30\x03\x02\x01\x01") + CA_CERT_B,
    _pem(b"X509 CRL", b"\x30\x03\x02\x01\x01"),
    _pem(b"CERTIFICATE", b"\x30\x80\x30\x80\x00\x00\x00\x00"),
    # A certificate's DER as the whole input, for the strict shape reader.
    _der(CA_CERT_A),
    _der(CA_CERT_B),
    *NAME_RUNS,
    *ODD_NAMES,
    *_generator_choices(48),
]


def write(target, seeds):
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    for seed in seeds:
        name = hashlib.sha1(seed).hexdigest()[:16]
        with open(os.path.join(directory, "seed-" + name), "wb") as f:
            f.write(seed)


def main():
    write("fuzz_page", PAGES)
    write("fuzz_response", RESPONSES)
    write("fuzz_address", ADDRESSES)
    write("fuzz_ca_file", CA_FILES)
    return 0


if __name__ == "__main__":
    sys.exit(main())
