"""``zelko check --url`` pointed at a hostile site on 127.0.0.1: sitemaps
that name other hosts, servers that drip their answer, bad arguments and
credentials that must not show."""

from __future__ import annotations

import base64
import http.server
import json
import socket
import threading
import time
from collections.abc import Callable, Iterator
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

import pytest

from zelko.cli import main

REPO = Path(__file__).resolve().parents[2]
SITE = "https://www.kestrel-coffee.example"
PAGE = (
    b'<html><head><title>Hostile</title><link rel="canonical" href="'
    + SITE.encode()
    + b'/faq"></head></html>'
)
# How long a dripping server goes on at most: far past the --timeout the
# tests give, and short enough that a checker without a whole-request
# limit still ends (and fails the test) in seconds.
DRIP_SECONDS = 3.0


def urlset(*locations: str) -> bytes:
    entries = "".join(f"<url><loc>{loc}</loc></url>" for loc in locations)
    return (
        f'<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">{entries}</urlset>'
    ).encode()


@dataclass
class Server:
    """A site on a free port of 127.0.0.1: fixed answers by path, and a log
    of every request (path and Authorization header)."""

    pages: dict[str, bytes] = field(default_factory=dict)
    requests: list[tuple[str, str | None]] = field(default_factory=list)
    url: str = ""


def drip(handler: http.server.BaseHTTPRequestHandler, data: bytes) -> None:
    deadline = time.monotonic() + DRIP_SECONDS
    for byte in data:
        if time.monotonic() > deadline:
            return
        handler.wfile.write(bytes([byte]))
        handler.wfile.flush()
        time.sleep(0.05)


def serve(state: Server) -> Iterator[Server]:
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self) -> None:
            state.requests.append((self.path, self.headers.get("Authorization")))
            body = state.pages.get(self.path)
            if self.path.startswith("/drip-headers"):
                self.wfile.write(b"HTTP/1.1 200 OK\r\n")
                drip(self, b"X-Padding: " + b"a" * 1000 + b"\r\n\r\n")
                return
            if self.path.startswith("/drip") or self.path == "/sitemap-drip.xml":
                content = urlset(SITE + "/faq") if "sitemap" in self.path else PAGE
                self.send_response(200)
                self.send_header("Content-Length", str(len(content) * 100))
                self.end_headers()
                drip(self, content * 100)
                return
            status = 200 if body is not None else 404
            body = body if body is not None else b"<title>Not here</title>"
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, format: str, *args: Any) -> None:
            pass

    class Quiet(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request: Any, client_address: Any) -> None:
            pass  # a checker that gave up on a dripping answer closed the socket

    server = Quiet(("127.0.0.1", 0), Handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    state.url = f"http://127.0.0.1:{server.server_address[1]}"
    try:
        yield state
    finally:
        server.shutdown()
        server.server_close()
        thread.join()


@pytest.fixture
def site() -> Iterator[Server]:
    yield from serve(Server({"/faq": PAGE}))


@pytest.fixture
def elsewhere() -> Iterator[Server]:
    yield from serve(Server({"/x": PAGE, "/y": PAGE}))


Check = Callable[..., tuple[int, str, str]]


@pytest.fixture(scope="module")
def contract(tmp_path_factory: pytest.TempPathFactory) -> str:
    """Pages are to be indexable and name themselves as canonical."""
    path = tmp_path_factory.mktemp("contract") / "contract.json"
    document = {
        "contract_version": "1",
        "site": {"canonical_host": SITE.removeprefix("https://"), "scheme": "https"},
        "defaults": {"indexable": True},
        "rules": [],
        "exceptions": {},
    }
    path.write_text(json.dumps(document), encoding="utf-8")
    return str(path)


@pytest.fixture
def check(contract: str, capsys: pytest.CaptureFixture[str]) -> Check:
    def run(*arguments: str) -> tuple[int, str, str]:
        code = main(["check", "--contract", contract, *arguments])
        captured = capsys.readouterr()
        return code, captured.out, captured.err

    return run


def test_sitemap_urls_off_the_checked_origin_are_reported_and_never_requested(
    site: Server, elsewhere: Server, check: Check
) -> None:
    other = elsewhere.url.removeprefix("http://")
    hostile = [
        f"@{other}/x",  # appended to the base as text: the base's host became user information
        ".evil.example/x",  # the base's port became "PORT.evil.example"
        f"{elsewhere.url}/y",
        f"http://{other}@127.0.0.1:1/z",
        "javascript:alert(1)",
    ]
    site.pages["/sitemap.xml"] = urlset(*hostile, f"{SITE}/faq", f"{site.url}/faq?page=2")
    code, out, err = check("--url", site.url, "--format", "json")
    assert (code, err, elsewhere.requests) == (1, "", [])
    findings = json.loads(out)["findings"]
    skipped = [f["actual"] for f in findings if f["field"] == "sitemap.url"]
    assert skipped == hostile
    assert {f["route"] for f in findings if f["field"] == "sitemap.url"} == {
        f"{site.url}/sitemap.xml"
    }
    # robots.txt too, for the site rules: on the site itself.
    assert sorted(path for path, _ in site.requests) == [
        "/faq",
        "/faq?page=2",
        "/robots.txt",
        "/sitemap.xml",
    ]


def test_a_sitemap_index_part_on_another_origin_is_not_fetched(
    site: Server, elsewhere: Server, check: Check
) -> None:
    elsewhere.pages["/part.xml"] = urlset(f"{SITE}/faq")
    site.pages["/sitemap.xml"] = (
        '<sitemapindex xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">'
        f"<sitemap><loc>{elsewhere.url}/part.xml</loc></sitemap></sitemapindex>"
    ).encode()
    code, out, _ = check("--url", site.url, "/faq", "--sitemap", "/sitemap.xml")
    assert (code, elsewhere.requests) == (1, [])
    assert (
        f"sitemap.url  lists a URL outside the checked site, not checked: '{elsewhere.url}" in out
    )


@pytest.mark.parametrize(
    ("arguments", "message"),
    [
        (["{url}", "/drip-body"], "no response: no complete answer within 0.3 s"),
        (["{url}", "/drip-headers"], "no response: no complete answer within 0.3 s"),
        (["{url}", "/faq", "--sitemap", "/sitemap-drip.xml"], "no complete answer within 0.3 s"),
    ],
)
def test_the_timeout_bounds_each_whole_request_of_a_dripping_server(
    arguments: list[str], message: str, site: Server, check: Check
) -> None:
    arguments = [argument.format(url=site.url) for argument in arguments]
    code, out, err = check("--url", *arguments, "--timeout", "0.3", "--format", "json")
    if "--sitemap" in arguments:  # the run cannot start without its sitemap
        assert (code, out) == (2, "") and message in err
    else:
        (finding,) = json.loads(out)["findings"]
        assert (code, finding["field"], finding["message"]) == (1, "status", message)


def closed_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port: int = probe.getsockname()[1]
    return port


@pytest.mark.parametrize(
    ("arguments", "message"),
    [
        (["--url", "http://127.0.0.1:99999", "/"], "--url: not a valid URL: Port out of range"),
        (["--url", "http://[::1", "/"], "--url: not a valid URL: Invalid IPv6 URL"),
        (["--url", "http://127.0.0.1:1/\udcff", "/"], "--url: holds a control character"),
        (["--url", "http://127.0.0.1:1", "/\udcff"], "/\\udcff: holds a control character"),
        (["--url", "http://127.0.0.1:1", "/a\x00"], "/a\\x00: holds a control character"),
        (["--url", "http://127.0.0.1:1", "--sitemap", "http://[bad"], "--sitemap: not a valid"),
        (["--url", "http://127.0.0.1:1", "--sitemap", "map.xml"], "a route on the site"),
        (["--url", "http://127.0.0.1:1", "--routes", "{nul}"], "line 2: holds a control"),
        (["--url", "http://127.0.0.1:1", "--routes", "{cr}"], "line 1: holds a control"),
        (["--url", "http://127.0.0.1:1", "--routes", "{latin1}"], "cannot read: not UTF-8"),
        (["--url", "http://u:s3cret@127.0.0.1:{closed}", "/"], "cannot reach the site"),
        (["--url", "http://u:s3cret@127.0.0.1:{closed}"], "cannot fetch"),
        (["--url", "http://u:s3cret@127.0.0.1:{closed}", "--sitemap", "/s.xml"], "cannot fetch"),
    ],
)
def test_bad_input_is_one_printable_line_and_exit_2_without_credentials(
    arguments: list[str], message: str, tmp_path: Path, check: Check
) -> None:
    files = {"nul": b"/a\n/b\x00c\n", "cr": b"/a\rb\n", "latin1": b"/caf\xe9\n"}
    names: dict[str, object] = {"closed": closed_port()}
    for name, data in files.items():
        (tmp_path / name).write_bytes(data)
        names[name] = tmp_path / name
    code, out, err = check(*(argument.format(**names) for argument in arguments))
    assert (code, out) == (2, "")
    assert err.startswith("zelko: ") and err.count("\n") == 1
    assert err[:-1].isprintable() and message in err and "s3cret" not in err


def test_credentials_reach_the_site_and_only_the_site(
    site: Server, elsewhere: Server, check: Check
) -> None:
    site.pages["/sitemap.xml"] = urlset(f"{SITE}/faq")
    base = site.url.replace("http://", "http://u:s%40cret@")
    code, _, err = check("--url", base, "--sitemap", f"{elsewhere.url}/y")
    assert code == 2 and "invalid sitemap XML" in err  # /y is a page, fetched without credentials
    assert elsewhere.requests == [("/y", None)]
    assert check("--url", base)[0] == 0
    token = "Basic " + base64.b64encode(b"u:s@cret").decode()
    assert site.requests == [("/sitemap.xml", token), ("/faq", token), ("/robots.txt", token)]


def test_a_sitemap_path_under_url_is_a_route_on_the_site(
    site: Server, tmp_path: Path, check: Check, monkeypatch: pytest.MonkeyPatch
) -> None:
    site.pages["/maps/site.xml"] = urlset(f"{SITE}/faq")
    local = tmp_path / "maps"
    local.mkdir()
    (local / "site.xml").write_bytes(urlset(f"{SITE}/nothing-here"))
    monkeypatch.chdir(tmp_path)  # a file of that name beside the run is not read
    assert check("--url", site.url, "--sitemap", "/maps/site.xml") == (
        0,
        "No findings in 1 page.\n",
        "",
    )
    assert [path for path, _ in site.requests] == ["/maps/site.xml", "/faq", "/robots.txt"]


def test_contract_output_path_with_a_nul_is_refused_on_one_line(
    capsys: pytest.CaptureFixture[str],
) -> None:
    contract = str(REPO / "examples" / "site" / "contract.toml")
    assert main(["contract", contract, "-o", "a\x00b"]) == 2
    captured = capsys.readouterr()
    assert (captured.out, captured.err) == (
        "",
        "zelko: a\\x00b: cannot write: embedded null byte\n",
    )
