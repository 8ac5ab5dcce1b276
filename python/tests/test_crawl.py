"""The crawl surface: hreflang links, sitemap sets and robots.txt, through the
Python API and the command line."""

from __future__ import annotations

import datetime
import gzip
import hashlib
import json
import tempfile
import urllib.robotparser
from pathlib import Path
from typing import Any

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from lxml import etree

import zelko
from zelko.cli import main

REPO = Path(__file__).resolve().parents[2]
EXAMPLE = REPO / "examples" / "site"
SM = "{http://www.sitemaps.org/schemas/sitemap/0.9}"
XHTML = "{http://www.w3.org/1999/xhtml}"
IMAGE = "{http://www.google.com/schemas/sitemap-image/1.1}"

CONFIG = zelko.SEOConfig(
    "www.example.com",
    "https://www.example.com",
    url_policy=zelko.URLPolicy(allowed_query_params=["page", "sort"]),
)


def parse(path: Path) -> Any:
    return etree.fromstring(path.read_bytes())


# --- hreflang ----------------------------------------------------------------


def test_hreflang_links_resolve_sort_and_render() -> None:
    links = zelko.hreflang_links(
        CONFIG,
        {
            "x-default": "/Blog//x/?utm_source=a",
            "zh-hant-tw": "/zh/x",
            "EN-gb": "https://www.example.com/en/x/",
            "de": "https://example.de/x?a=1&b=2#top",
        },
    )

    assert links == [
        ("de", "https://example.de/x?a=1&b=2#top"),
        ("en-GB", "https://www.example.com/en/x"),
        ("zh-Hant-TW", "https://www.example.com/zh/x"),
        ("x-default", "https://www.example.com/Blog/x"),
    ]
    assert zelko.render_hreflang(links[:1]) == (
        '<link rel="alternate" hreflang="de" href="https://example.de/x?a=1&amp;b=2#top">\n'
    )
    assert zelko.render_hreflang([]) == ""


@pytest.mark.parametrize(
    ("alternates", "named"),
    [
        ({"en_GB": "/x"}, "en_GB"),
        ({"en": "/x", "EN": "/y"}, "EN"),
        ({"de": "https://exa mple.com/x"}, "https://exa mple.com/x"),
        ({"de": "mailto:someone@example.com"}, "mailto:someone@example.com"),
    ],
)
def test_hreflang_refusals_name_the_tag_or_value(alternates: dict[str, str], named: str) -> None:
    with pytest.raises(ValueError, match=f'"{named}"'):
        zelko.hreflang_links(CONFIG, alternates)


# --- Sitemaps ----------------------------------------------------------------


SITEMAP_REFUSALS = [  # (add's arguments, exception class, field at fault)
    ({"location": "https://elsewhere.example/x"}, zelko.InvalidUrlError, "location"),
    ({"location": "/x", "lastmod": "yesterday"}, zelko.EntityError, "lastmod"),
    (
        {"location": "/x", "alternates": {"xx-yy-zz-ww": "/x"}},
        zelko.ConfigurationError,
        "alternates",
    ),
    ({"location": "/x", "alternates": {"de": "ftp://a/"}}, zelko.InvalidUrlError, "alternates"),
    ({"location": "/x", "images": ["ftp://a/b.png"]}, zelko.InvalidUrlError, "images"),
]


@pytest.mark.parametrize(("arguments", "error", "field"), SITEMAP_REFUSALS)
def test_sitemap_refusals_raise_their_class_and_name_their_field(
    tmp_path: Path, arguments: dict[str, Any], error: type[Exception], field: str
) -> None:
    # The field is data: the command line maps it to the page's field
    # without reading the message.
    with zelko.SitemapWriter(str(tmp_path), CONFIG) as writer:
        writer.add("/first")
        with pytest.raises(error) as caught:
            writer.add(**arguments)
    assert caught.value.field == field
    assert isinstance(caught.value, ValueError)


def test_one_file_set_is_valid_escaped_xml(tmp_path: Path) -> None:
    with zelko.SitemapWriter(tmp_path, CONFIG) as writer:
        writer.add(
            "/list?page=2&sort=asc&utm_source=x",
            lastmod=datetime.datetime(2024, 5, 1, 8, 30, tzinfo=datetime.timezone.utc),
            alternates={"de": "/de/list?page=2", "x-default": "/list?page=2&sort=asc"},
            images=["https://cdn.example.net/a.png?w=1&h=2"],
        )
        with pytest.raises(ValueError, match="already in the sitemap"):
            writer.add("https://www.example.com/list/?page=2&sort=asc")
        with pytest.raises(ValueError, match="another host"):
            writer.add("https://elsewhere.example/x")
        with pytest.raises(ValueError, match="naive datetime"):
            writer.add("/b", lastmod=datetime.datetime(2024, 5, 1))
        writer.add("/b", lastmod=datetime.date(2024, 4, 30))

    assert writer.files == ["sitemap.xml"] and sorted(p.name for p in tmp_path.iterdir()) == [
        "sitemap.xml"
    ]
    root = parse(tmp_path / "sitemap.xml")
    assert root.tag == f"{SM}urlset"
    first, second = root.findall(f"{SM}url")
    assert first.findtext(f"{SM}loc") == "https://www.example.com/list?page=2&sort=asc"
    assert first.findtext(f"{SM}lastmod") == "2024-05-01T08:30:00+00:00"
    assert [(link.get("hreflang"), link.get("href")) for link in first.findall(f"{XHTML}link")] == [
        ("de", "https://www.example.com/de/list?page=2"),
        ("x-default", "https://www.example.com/list?page=2&sort=asc"),
    ]
    assert first.findtext(f"{IMAGE}image/{IMAGE}loc") == "https://cdn.example.net/a.png?w=1&h=2"
    assert second.findtext(f"{SM}lastmod") == "2024-04-30"
    assert b"page=2&amp;sort=asc" in (tmp_path / "sitemap.xml").read_bytes()


@pytest.mark.parametrize(
    ("image", "written"),
    [
        # On the site's host: the page URL policy (only page and sort kept)
        # does not apply to an asset, whose query names the resource.
        ("https://www.example.com/img.png?w=1&h=2", "https://www.example.com/img.png?w=1&h=2"),
        ("/static/img.png?v=3", "https://www.example.com/static/img.png?v=3"),
        ("/static//img.png/", "https://www.example.com/static//img.png/"),
        ("//cdn.example.net/a.png?w=1", "https://cdn.example.net/a.png?w=1"),
        ("HTTPS://CDN.Example.net/a b.png", "https://cdn.example.net/a%20b.png"),
    ],
)
def test_sitemap_images_keep_their_url(tmp_path: Path, image: str, written: str) -> None:
    with zelko.SitemapWriter(tmp_path, CONFIG) as writer:
        writer.add("/a", images=[image])
    (entry,) = parse(tmp_path / "sitemap.xml").findall(f"{SM}url")
    assert entry.findtext(f"{IMAGE}image/{IMAGE}loc") == written


def write_set(directory: Path, count: int, **options: Any) -> list[str]:
    directory.mkdir()
    with zelko.SitemapWriter(directory, CONFIG, **options) as writer:
        for number in range(count):
            writer.add(f"/p/{number}", lastmod=f"2024-01-{number % 28 + 1:02d}")
    return writer.files


@pytest.mark.parametrize(
    ("options", "part_sizes"),
    [({"max_urls": 4}, [4, 4, 2]), ({"max_bytes": 700}, [5, 5])],
)
def test_large_sets_split_into_parts_listed_by_an_index(
    tmp_path: Path, options: dict[str, int], part_sizes: list[int]
) -> None:
    names = write_set(tmp_path / "plain", 10, **options)
    zipped = write_set(tmp_path / "zipped", 10, gzip=True, **options)

    # sitemap-N-<start of the part's SHA-256>.xml: a new set never takes the
    # names of the one being served.
    parts = names[:-1]
    assert names[-1] == zipped[-1] == "sitemap.xml" and len(parts) == len(part_sizes)
    for number, (part, packed) in enumerate(zip(parts, zipped[:-1], strict=True), start=1):
        for directory, name in (("plain", part), ("zipped", packed)):
            digest = hashlib.sha256((tmp_path / directory / name).read_bytes()).hexdigest()
            assert name == f"sitemap-{number}-{digest[:12]}.xml" + (".gz" * (name is packed))
    index = parse(tmp_path / "zipped" / "sitemap.xml")
    assert index.tag == f"{SM}sitemapindex"
    assert [entry.findtext(f"{SM}loc") for entry in index] == [
        f"https://www.example.com/{name}" for name in zipped[:-1]
    ]
    locs: list[str] = []
    for part, size, entry in zip(parts, part_sizes, index, strict=True):
        plain = (tmp_path / "plain" / part).read_bytes()
        packed = zipped[parts.index(part)]
        assert gzip.decompress((tmp_path / "zipped" / packed).read_bytes()) == plain
        assert len(plain) <= options.get("max_bytes", len(plain))
        urls = etree.fromstring(plain).findall(f"{SM}url")
        assert len(urls) == size
        locs += [url.findtext(f"{SM}loc") for url in urls]
        assert entry.findtext(f"{SM}lastmod") == max(url.findtext(f"{SM}lastmod") for url in urls)
    assert locs == [f"https://www.example.com/p/{n}" for n in range(10)]


def test_leaving_by_an_exception_writes_nothing(tmp_path: Path) -> None:
    (tmp_path / "sitemap.xml").write_text("old")
    with pytest.raises(RuntimeError), zelko.SitemapWriter(tmp_path, CONFIG, max_urls=1) as writer:
        writer.add("/a")
        writer.add("/b")
        raise RuntimeError("stop")

    assert [p.name for p in tmp_path.iterdir()] == ["sitemap.xml"]
    assert (tmp_path / "sitemap.xml").read_text() == "old"


# --- robots.txt --------------------------------------------------------------

GROUPS = [
    {"user_agents": ["*"], "allow": ["/private/open"], "disallow": ["/private", "/cart"]},
    {"user_agents": ["SlowBot", "OtherBot"], "allow": [], "disallow": ["/"], "crawl_delay": 5},
    {"user_agents": ["FriendBot"], "allow": [], "disallow": []},
]


def test_robots_txt_is_read_by_a_crawler_as_meant() -> None:
    text = zelko.robots_txt(
        GROUPS,
        sitemaps=["/sitemap.xml", "https://cdn.example.net/s.xml?from=https://x"],
        config=CONFIG,
    )
    parser = urllib.robotparser.RobotFileParser()
    parser.parse(text.splitlines())

    verdicts = {
        (agent, path): parser.can_fetch(agent, path)
        for agent in ("AnyBot", "SlowBot", "OtherBot", "FriendBot")
        for path in ("/", "/private/x", "/private/open", "/cart")
    }
    assert [key for key, allowed in verdicts.items() if not allowed] == [
        ("AnyBot", "/private/x"),
        ("AnyBot", "/cart"),
        *[
            (bot, path)
            for bot in ("SlowBot", "OtherBot")
            for path in ("/", "/private/x", "/private/open", "/cart")
        ],
    ]
    assert parser.crawl_delay("SlowBot") == 5
    assert parser.site_maps() == [
        "https://www.example.com/sitemap.xml",
        "https://cdn.example.net/s.xml?from=https://x",
    ]
    assert text.endswith(
        "\n\nSitemap: https://www.example.com/sitemap.xml\n"
        "Sitemap: https://cdn.example.net/s.xml?from=https://x\n"
    )


@pytest.mark.parametrize(
    ("group", "named"),
    [
        ({"user_agents": []}, "group 0: user_agents"),
        ({"user_agents": ["*"], "disallow": ["private"]}, "group 0: disallow[0]"),
        ({"user_agents": ["*"], "allow": ["/a\nDisallow: /"]}, "group 0: allow[0]"),
        ({"user_agents": ["bot\r"]}, "group 0: user_agents[0]"),
        ({"user_agents": ["*"], "crawl_delay": -1}, "group 0: crawl_delay"),
        # Line breaks to str.splitlines(), which the README feeds to robotparser.
        ({"user_agents": ["*"], "allow": ["/a\u2028Disallow: /"]}, "group 0: allow[0]"),
        ({"user_agents": ["*"], "allow": ["/a\u2029Disallow: /"]}, "group 0: allow[0]"),
        ({"user_agents": ["*"], "disallow": ["/a\x85Allow: /"]}, "group 0: disallow[0]"),
        ({"user_agents": ["bot\x0bx"]}, "group 0: user_agents[0]"),
        ({"user_agents": ["bot\u2028Disallow: /"]}, "group 0: user_agents[0]"),
    ],
)
def test_robots_txt_refusals_name_the_group_and_field(group: dict[str, Any], named: str) -> None:
    with pytest.raises(ValueError, match=named.replace("[", r"\[")):
        zelko.robots_txt([group])


@pytest.mark.parametrize(
    ("sitemap", "problem"),
    [
        ("https://xn--/", "invalid international domain name"),
        ("https://user:secret@cdn.example/s.xml", "no user information"),
        ("https://exa mple.com/s.xml", "invalid domain character"),
        ("https://cdn.example/a\u2028Disallow: /", "control character"),
        ("ftp://cdn.example/s.xml", "absolute http(s) URL"),
    ],
)
def test_robots_txt_sitemap_urls_are_checked_like_other_urls(sitemap: str, problem: str) -> None:
    with pytest.raises(ValueError, match=r"sitemaps\[0\]: ") as refused:
        zelko.robots_txt([], sitemaps=[sitemap], config=CONFIG)
    assert problem in str(refused.value)
    with pytest.raises(ValueError, match=r"sitemaps\[0\]: "):
        zelko.robots_txt([], sitemaps=[sitemap])  # without a site too


def test_robots_txt_sitemap_urls_are_written_as_the_engine_serializes_them() -> None:
    urls = ["HTTPS://CDN.Example:443/s.xml", "https://bücher.example/s.xml"]
    assert zelko.robots_txt([], sitemaps=urls) == (
        "Sitemap: https://cdn.example/s.xml\nSitemap: https://xn--bcher-kva.example/s.xml\n"
    )


# --- Command line ------------------------------------------------------------


def run(capsys: pytest.CaptureFixture[str], *argv: object) -> tuple[int, str, str]:
    code = main([str(arg) for arg in argv])
    captured = capsys.readouterr()
    return code, captured.out, captured.err


def page(path: Path, route: str, **extra: Any) -> Path:
    document = {"route": route, "entity": {"entity_type": "page", "title": route}, **extra}
    path.write_text(json.dumps(document), encoding="utf-8")
    return path


def test_sitemap_command_locs_are_the_canonical_urls_of_build(
    capsys: pytest.CaptureFixture[str], tmp_path: Path
) -> None:
    pages = tmp_path / "pages"
    pages.mkdir()
    for name in ("post", "home", "roastery", "roastery-de"):
        (pages / f"{name}.json").write_bytes((EXAMPLE / "pages" / f"{name}.json").read_bytes())
    page(pages / "hidden.json", "/hidden", overrides={"robots": {"index": False}})
    page(pages / "copy.json", "/copy", overrides={"canonical_path": "/visit"})
    config = EXAMPLE / "zelko.toml"

    code, out, err = run(capsys, "sitemap", "-c", config, pages, "--out", tmp_path / "out")

    assert (code, err) == (0, "")
    assert out.splitlines()[-1] == (
        "4 URLs in 1 file; 2 pages left out (1 noindex, 1 canonical elsewhere)"
    )
    canonicals = set()
    for name in ("post", "home", "roastery", "roastery-de"):
        assert main(["build", "-c", str(config), str(pages / f"{name}.json")]) == 0
        canonicals.add(json.loads(capsys.readouterr().out)["canonical"])
    urls = parse(tmp_path / "out" / "sitemap.xml").findall(f"{SM}url")
    assert {url.findtext(f"{SM}loc") for url in urls} == canonicals
    post = next(url for url in urls if "pour-over" in url.findtext(f"{SM}loc"))
    assert post.findtext(f"{SM}lastmod") == "2024-04-02T10:30:00Z"


def test_sitemap_command_names_the_file_and_field_of_bad_input(
    capsys: pytest.CaptureFixture[str], tmp_path: Path
) -> None:
    bad = page(tmp_path / "bad.json", "/x", alternates={"en": "/x"})
    document = json.loads(bad.read_text())
    # A date and time without a zone: the page loads, the sitemap refuses it.
    document["entity"]["updated_at"] = "2024-05-01T08:00"
    bad.write_text(json.dumps(document))

    code, out, err = run(
        capsys, "sitemap", "-c", EXAMPLE / "zelko.toml", bad, "--out", tmp_path / "out"
    )

    assert (code, out) == (2, "")
    assert err.startswith(f'zelko: {bad}: entity.updated_at: lastmod "2024-05-01T08:00"')
    assert list((tmp_path / "out").iterdir()) == []


@pytest.mark.parametrize(
    ("out", "extra", "message"),
    [
        ("made/a\x00b", [], "made/a\\x00b: cannot write: embedded null byte"),
        ("made/\udcff", [], "made/\\udcff: cannot write: the name is not UTF-8"),
        ("made/x", ["--max-urls", "0"], "--max-urls: must be at least 1"),
        ("made/x", ["--max-urls", "50001"], "--max-urls: must be at most 50000"),
    ],
)
def test_sitemap_out_is_checked_before_anything_is_created(
    capsys: pytest.CaptureFixture[str],
    tmp_path: Path,
    monkeypatch: pytest.MonkeyPatch,
    out: str,
    extra: list[str],
    message: str,
) -> None:
    monkeypatch.chdir(tmp_path)
    code, _, err = run(
        capsys, "sitemap", "-c", EXAMPLE / "zelko.toml", EXAMPLE / "pages", "--out", out, *extra
    )
    assert code == 2 and message in err and "public_base_url" not in err
    assert list(tmp_path.iterdir()) == []


def test_robots_command_writes_the_site_robots_txt(
    capsys: pytest.CaptureFixture[str], tmp_path: Path
) -> None:
    code, out, err = run(capsys, "robots", "-c", EXAMPLE / "zelko.toml", "-o", tmp_path / "r.txt")

    assert (code, out, err) == (0, "", "")
    parser = urllib.robotparser.RobotFileParser()
    parser.parse((tmp_path / "r.txt").read_text().splitlines())
    assert not parser.can_fetch("AnyBot", "/cart")
    assert parser.can_fetch("AnyBot", "/search/help") and parser.can_fetch("AnyBot", "/blog")
    assert parser.site_maps() == ["https://www.kestrel-coffee.example/sitemap.xml"]


def test_render_appends_the_hreflang_links(capsys: pytest.CaptureFixture[str]) -> None:
    code, out, _ = run(
        capsys, "render", "-c", EXAMPLE / "zelko.toml", EXAMPLE / "pages" / "roastery-de.json"
    )

    assert code == 0
    assert out.endswith(
        "</script>\n"
        '<link rel="alternate" hreflang="de" href="https://www.kestrel-coffee.example/de/besuch">\n'
        '<link rel="alternate" hreflang="en" href="https://www.kestrel-coffee.example/visit">\n'
        '<link rel="alternate" hreflang="x-default" '
        'href="https://www.kestrel-coffee.example/visit">\n'
    )


def test_validate_reports_missing_hreflang_return_and_self_links(
    capsys: pytest.CaptureFixture[str], tmp_path: Path
) -> None:
    english = page(tmp_path / "en.json", "/a", alternates={"en": "/a", "de": "/de/a"})
    german = page(tmp_path / "de.json", "/de/a", alternates={"fr": "/fr/a"})
    french = page(tmp_path / "fr.json", "/fr/a", alternates={"fr": "/fr/a", "de": "/de/a"})

    code, out, _ = run(
        capsys,
        "validate",
        "-c",
        EXAMPLE / "zelko.toml",
        english,
        german,
        french,
        "--format",
        "json",
        "--fail-on",
        "warning",
    )

    assert code == 1
    findings = [
        (Path(f["page"]).name, f["rule_id"], f["details"].get("tag"))
        for f in json.loads(out)["findings"]
        if f["rule_id"] > "ZELKO2"
    ]
    assert findings == [
        ("en.json", "ZELKO201", "de"),
        ("de.json", "ZELKO202", None),
    ]


# --- One URL rule everywhere ---------------------------------------------------

ROUTE_PIECES = st.sampled_from(
    ["/", "//", "a", "B", "é", "?", "&", "=", "#", "%2F", "+", " ", "..", "page=2", "utm_source=x"]
)


@settings(max_examples=60, deadline=None)
@given(routes=st.lists(st.lists(ROUTE_PIECES, max_size=8).map("".join), min_size=1, max_size=6))
def test_every_location_is_the_canonical_url_of_its_route(routes: list[str]) -> None:
    expected: dict[str, str] = {}
    for route in routes:
        if route.strip():
            expected.setdefault(zelko.normalize_public_url_fn(route, CONFIG), route)
    with tempfile.TemporaryDirectory() as directory:
        with zelko.SitemapWriter(directory, CONFIG) as writer:
            for route in expected.values():
                writer.add(route, alternates={"de": route})
        urls = parse(Path(directory) / "sitemap.xml").findall(f"{SM}url")

    assert [url.findtext(f"{SM}loc") for url in urls] == list(expected)
    assert [url.find(f"{XHTML}link").get("href") for url in urls] == list(expected)
