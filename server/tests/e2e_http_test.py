#!/usr/bin/python3
"""Hostile connections and requests against the real wormlob2-server on
127.0.0.1, each attack run for real, on SQLite and on PostgreSQL: slow
connections from one address, a huge chunked body, a huge header line and a
crowd of headers, forged X-Forwarded-For lines, IPv6 neighbours, a GET flood,
another site's page posting, the page's cache, claims shown as facts, a forged
log line, and database passwords in the log and the process list.

    e2e_http_test.py --server BIN --game GAME --files DIR [--no-postgres]
"""
import http.client
import itertools
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import server_test as st  # noqa: E402

check = st.check


def rss_kb(pid):
    """The server's peak resident memory so far: a buffer freed again after
    the request (the library's allocator gives large ones back at once)
    still shows."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def read_answer(sock, into):
    """Reads what the server answers until it closes (run beside a sender)."""
    data = b""
    sock.settimeout(30)
    while True:
        try:
            more = sock.recv(65536)
        except OSError:
            break
        if not more:
            break
        data += more
    into.append(data)


def flood(port, head, pieces):
    """Sends head, then each piece from pieces (a generator), while another
    thread reads the answer; returns (status line, bytes the sender got out)."""
    sock = socket.create_connection(("127.0.0.1", port))
    got = []
    reader = threading.Thread(target=read_answer, args=(sock, got))
    reader.start()
    sent = 0
    try:
        sock.sendall(head)
        for p in pieces:
            sock.sendall(p)
            sent += len(p)
    except OSError:
        pass  # the server stopped reading: what it answered is read beside
    reader.join(40)
    sock.close()
    answer = got[0] if got else b""
    return answer.split(b"\r\n", 1)[0].decode("latin-1"), answer, sent


def start(args, database, work, extra=()):
    try:
        return st.Server(args, database, work, list(extra))
    except RuntimeError as e:
        check(False, "the server with %s did not start: %s" % (" ".join(extra), str(e)[-400:]))
        return None


def slow_connections(args, database, work):
    """70 connections from one address that send a header byte a second
    (each read is quick, the request never ends) must not keep other
    clients out; and a request that trickles in is cut off at the request
    deadline however often its bytes come."""
    s = start(args, database, work)
    if not s:
        return
    stop = threading.Event()
    socks = []
    for _ in range(70):
        try:
            c = socket.create_connection(("127.0.0.1", s.port), timeout=5)
            c.sendall(b"POST /api/v1/games HTTP/1.1\r\nHost: x\r\nX-Slow: ")
            socks.append(c)
        except OSError:
            pass

    def trickle():
        while not stop.is_set():
            for c in socks:
                try:
                    c.send(b"a")
                except OSError:
                    pass
            stop.wait(1)
    t = threading.Thread(target=trickle)
    t.start()
    time.sleep(1.5)
    times = []
    for _ in range(4):
        begin = time.time()
        try:
            c = http.client.HTTPConnection("127.0.0.1", s.port, timeout=3, source_address=("127.0.0.2", 0))
            c.request("GET", "/api/v1/health")
            status = c.getresponse().status
            c.close()
        except OSError as e:
            status = str(e)
        times.append((status, round(time.time() - begin, 2)))
        time.sleep(0.5)
    check(all(st_ == 200 and sec < 2 for st_, sec in times),
          "health from another address while one address holds 70 slow connections: %s" % times)
    stop.set()
    t.join()
    for c in socks:
        c.close()
    s.stop()

    s = start(args, database, work, ["--request-timeout", "3"])
    if not s:
        return
    c = socket.create_connection(("127.0.0.1", s.port), timeout=10)
    c.sendall(b"GET /api/v1/health HTTP/1.1\r\nHost: x\r\n")
    begin = time.time()
    answer = b""
    try:
        while time.time() - begin < 12:
            c.sendall(b"X-Slow: a\r\n")  # a line every half second, each read within its time-out
            time.sleep(0.5)
    except OSError:
        pass
    try:
        c.settimeout(2)
        answer = c.recv(4096)
    except OSError:
        pass
    took = time.time() - begin
    c.close()
    check(took < 6 and (answer.startswith(b"HTTP/1.1 408") or answer == b""),
          "a request trickling in for 12 s with a 3 s deadline: cut off after %.1f s, %r" % (took, answer[:60]))
    s.stop()


def big_requests(args, database, work):
    """A 48 MB chunked body, a 64 MB header line and 20,000 header lines:
    refused with 413 and 431, and the server's memory stays where it was."""
    s = start(args, database, work)
    if not s:
        return
    pid = s.proc.pid
    s.request("GET", "/api/v1/health")
    before = rss_kb(pid)
    chunk = b"x" * 65536
    status, _, _ = flood(s.port, b"POST /api/v1/games HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                         b"Content-Type: application/octet-stream\r\n\r\n",
                         itertools.chain((b"10000\r\n" + chunk + b"\r\n" for _ in range(48 * 16)), [b"0\r\n\r\n"]))
    grown = rss_kb(pid) - before
    check(status.startswith("HTTP/1.1 413") and grown < 16 * 1024,
          "a 48 MB chunked body: %r, peak memory grew by %d KB" % (status, grown))

    before = rss_kb(pid)
    status, _, _ = flood(s.port, b"GET /api/v1/health HTTP/1.1\r\nHost: x\r\nX-Big: ",
                         itertools.chain((b"a" * (1 << 20) for _ in range(64)), [b"\r\n\r\n"]))
    grown = rss_kb(pid) - before
    check(status.startswith("HTTP/1.1 431") and grown < 16 * 1024,
          "a 64 MB header line: %r, peak memory grew by %d KB" % (status, grown))

    status, _, _ = flood(s.port, b"GET /api/v1/health HTTP/1.1\r\nHost: x\r\n",
                         itertools.chain((b"".join(b"X-H%d: v\r\n" % (i * 1000 + j) for j in range(1000))
                                          for i in range(20)), [b"\r\n"]))
    check(status.startswith("HTTP/1.1 431"), "20,000 header lines: %r" % status)
    # A request within the limits still goes through on the same server.
    status, _, _ = s.request("GET", "/api/v1/health", headers={"X-H%d" % i: "v" * 100 for i in range(90)})
    check(status == 200, "90 header lines of 100 bytes: %s" % status)
    check(s.proc.poll() is None, "the server survived the big requests")
    s.stop()


def post_with_lines(port, path, lines, origin=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    c.putrequest("POST", path)
    for line in lines:
        c.putheader("X-Forwarded-For", line)
    if origin:
        c.putheader("Origin", origin)
    c.putheader("Content-Length", "0")
    c.endheaders()
    r = c.getresponse()
    r.read()
    c.close()
    return r.status


def forwarded(args, database, work):
    """Behind a trusted proxy the client is the address the proxy appended
    (the last over every X-Forwarded-For line); IPv6 clients share a bucket
    per /64."""
    s = start(args, database, work, ["--rate-limit", "1", "--rate-burst", "3", "--trusted-proxy", "127.0.0.1"])
    if not s:
        return
    got = [post_with_lines(s.port, "/api/v1/sessions", ["10.0.0.%d" % n, "192.0.2.7"]) for n in range(6)]
    check(got == [200, 200, 200, 429, 429, 429], "a line of the client's own before the proxy's: %s" % got)
    got = [post_with_lines(s.port, "/api/v1/sessions", ["192.0.2.8", "10.0.1.%d, 192.0.2.9" % n]) for n in range(5)]
    check(got == [200, 200, 200, 429, 429], "the last address of the last line counts: %s" % got)
    got = [post_with_lines(s.port, "/api/v1/sessions", ["2001:db8:1:2::%x" % (n * 4099 + 1)]) for n in range(5)]
    check(got == [200, 200, 200, 429, 429], "five addresses of one IPv6 /64: %s" % got)
    got = post_with_lines(s.port, "/api/v1/sessions", ["2001:db8:1:3::1"])
    check(got == 200, "the next /64 has its own allowance: %s" % got)
    s.stop()


def get_budget(args, database, work):
    """GET requests have an allowance of their own, and deep offsets are
    refused."""
    s = start(args, database, work, ["--get-rate-limit", "60", "--get-rate-burst", "10",
                                     "--trusted-proxy", "127.0.0.1"])
    if not s:
        return
    got = [s.request("GET", "/api/v1/scores?mode=easy&offset=%d" % n, headers={"X-Forwarded-For": "198.51.100.1"})[0]
           for n in range(12)]
    check(got == [200] * 10 + [429, 429], "12 GETs with an allowance of 10: %s" % got)
    got = s.request("GET", "/", headers={"X-Forwarded-For": "198.51.100.2"})[0]
    check(got == 200, "another client's GET meanwhile: %s" % got)
    s.stop()
    s = start(args, database, work)
    if not s:
        return
    got = [s.request("GET", path)[0] for path in
           ("/api/v1/scores?mode=easy&offset=10000", "/api/v1/scores?mode=easy&offset=10001", "/?offset=500000")]
    check(got == [200, 400, 400], "offsets 10,000, 10,001 and 500,000: %s" % got)
    s.stop()


def origins(args, database, work):
    """Another site's page may not take tokens or send games through its
    visitors, unless the operator lists that site."""
    s = start(args, database, work, ["--rate-burst", "100000"])
    if not s:
        return
    status, data, headers = s.request("POST", "/api/v1/sessions", headers={"Origin": "https://evil.example"})
    check(status == 403 and "Access-Control-Allow-Origin" not in headers,
          "a POST from another site's page: %d %s %r" % (status, headers, data[:100]))
    status, _, headers = s.request("OPTIONS", "/api/v1/games", headers={
        "Origin": "https://evil.example", "Access-Control-Request-Method": "POST"})
    check(status >= 400 and "Access-Control-Allow-Origin" not in headers and
          "Access-Control-Allow-Methods" not in headers, "another site's preflight: %d %s" % (status, headers))
    status, _, headers = s.request("GET", "/api/v1/scores?mode=easy", headers={"Origin": "https://evil.example"})
    check(status == 200 and headers.get("Access-Control-Allow-Origin") is None,
          "another site's page may not read the answers: %s" % headers)
    own = "http://127.0.0.1:%d" % s.port
    status, _, _ = s.request("POST", "/api/v1/sessions", headers={"Origin": own})
    check(status == 200, "a page this server serves takes a token: %d" % status)
    status, _, _ = s.request("POST", "/api/v1/sessions")
    check(status == 200, "the game (no Origin) takes a token: %d" % status)
    s.stop()

    s = start(args, database, work, ["--allow-origin", "https://friend.example, https://other.example",
                                     "--allow-origin", "https://third.example"])
    if not s:
        return
    for origin in ("https://friend.example", "https://third.example"):
        status, _, headers = s.request("OPTIONS", "/api/v1/games", headers={
            "Origin": origin, "Access-Control-Request-Method": "POST"})
        check(status == 204 and headers.get("Access-Control-Allow-Origin") == origin,
              "a listed site's preflight: %d %s" % (status, headers))
        status, _, headers = s.request("POST", "/api/v1/sessions", headers={"Origin": origin})
        check(status == 200 and headers.get("Access-Control-Allow-Origin") == origin,
              "a listed site's POST: %d %s" % (status, headers))
    status, _, _ = s.request("POST", "/api/v1/sessions", headers={"Origin": "https://evil.example"})
    check(status == 403, "an unlisted site beside listed ones: %d" % status)
    s.stop()


def ranked_games(s, n):
    tokens = [s.token() for _ in range(n)]
    time.sleep(1.1)  # the games last 1 s on their clock
    ids = []
    for i, token in enumerate(tokens):
        data = st.journal({"name": st.hexname("P%d" % i), "score": 1000 + i}, {"token": token})
        ids.append(s.submit(data)[1]["id"])
    return [(lambda g: g["status"] if g["status"] == "ranked" else g)(s.wait_game(i)) for i in ids]


def page_cache(args, database, work):
    """/?limit=1 must not change what / shows while its answer is reused."""
    s = start(args, database, work, ["--cache-ms", "60000"])
    if not s:
        return
    states = ranked_games(s, 3)
    check(states == ["ranked"] * 3, "three games ranked: %s" % states)
    rows = lambda body: body.count(b'<tr id="game-')
    one = s.request("GET", "/?limit=1")[1]
    whole = s.request("GET", "/")[1]
    check(rows(one) == 1 and rows(whole) >= 3, "/?limit=1 showed %d rows, then / showed %d" % (rows(one), rows(whole)))
    two = s.request("GET", "/?mode=medium&limit=2")[1]
    check(rows(two) == 2, "/?mode=medium&limit=2 after them showed %d rows" % rows(two))
    s.stop()


def claims(args, database, work):
    """A pending or rejected game shows what its header claims under
    "claimed" only; the verified fields stay empty."""
    s = start(args, database, work)
    if not s:
        return
    edited = st.journal({"score": 100, "name": st.hexname("Liar")}, {"score": 999999, "token": s.token()})
    g = s.wait_game(s.submit(edited)[1]["id"])
    check(g.get("status") == "rejected" and g.get("score") is None and g.get("name") is None and
          g.get("wave") is None and g.get("mode") is None and g.get("rank") is None and
          g.get("claimed", {}).get("score") == 999999 and g["claimed"].get("name") == "Liar" and
          g["claimed"].get("mode") == "medium" and g["claimed"].get("wave") == 3,
          "a rejected game as the API shows it: %s" % g)
    s.stop()
    s = start(args, database, work, ["--workers", "0"])
    if not s:
        return
    gid = s.submit(st.journal({"score": 4321, "name": st.hexname("Wait")}, {"token": s.token()}))[1]["id"]
    g = s.json("GET", "/api/v1/games/%d" % gid)[1]
    check(g.get("status") == "pending" and g.get("score") is None and g.get("name") is None and
          g.get("claimed", {}).get("score") == 4321 and g["claimed"].get("name") == "Wait",
          "a pending game as the API shows it: %s" % g)
    s.stop()


def log_lines(args, database, work):
    """Nothing a client sends starts a log line of its own."""
    s = start(args, database, work)
    if not s:
        return
    s.request("GET", "/%0averify%20game=999%20result=ranked")
    s.request("GET", "/api/v1/games/1%0d%0averify%20game=998%20result=ranked")
    with socket.create_connection(("127.0.0.1", s.port), timeout=5) as raw:
        raw.sendall(b"GET /a\nverify game=997 result=ranked HTTP/1.1\r\nHost: x\r\n\r\n")
        try:
            raw.recv(4096)
        except OSError:
            pass
    s.request("GET", "/api/v1/health")
    s.stop()
    forged = [line for line in s.text().splitlines() if line.startswith("verify game=99")]
    check(not forged and "\\x0averify game=999" in s.text(),
          "request paths with line breaks: forged lines %s" % forged)


def passwords(args, database, work, pg):
    """A database password shows in no log line (in every form an address
    may hold it), and --database-file keeps it out of the process list."""
    secret = "Pw0rdSecret"
    bad_port = st.free_port()
    # The log line of a connection that fails names the address.
    for address in ("postgresql://wormlob:%sA@127.0.0.1:%d/postgres" % (secret, bad_port),
                    "postgresql://wormlob@127.0.0.1:%d/postgres?sslmode=disable&password=%sB" % (bad_port, secret),
                    "postgresql://wormlob@127.0.0.1:%d/postgres?password=%sC&sslmode=disable" % (bad_port, secret),
                    "host=127.0.0.1 port=%d user=wormlob password=%sD dbname=postgres" % (bad_port, secret),
                    "host=127.0.0.1 port=%d password='%s E' dbname=postgres" % (bad_port, secret)):
        r = subprocess.run([args.server, "--database", address, "--game", args.game, "--files", args.files,
                            "--port", str(st.free_port()), "--work-dir", work],
                           capture_output=True, text=True, timeout=30, cwd=work)
        check(r.returncode != 0 and secret not in r.stderr and "***" in r.stderr,
              "a failed connection to %s: %d %r" % (address.replace(secret, "<secret>"), r.returncode, r.stderr[-300:]))
    if not pg:
        return
    # A running server with the password in each form, the last from a file.
    base = "wormlob:%s1@127.0.0.1:%d/postgres" % (secret, pg.port)
    path = os.path.join(work, "database-address")
    with open(path, "w") as f:
        f.write("postgresql://wormlob:%s5@127.0.0.1:%d/postgres\n" % (secret, pg.port))
    for extra in (["--database", "postgresql://" + base],
                  ["--database", "postgresql://wormlob@127.0.0.1:%d/postgres?password=%s2" % (pg.port, secret)],
                  ["--database", "host=127.0.0.1 port=%d user=wormlob password=%s3 dbname=postgres" % (pg.port, secret)],
                  ["--database-file", path]):
        s = start(args, pg.address, work, extra)
        if not s:
            continue
        status, _ = s.json("GET", "/api/v1/health")
        with open("/proc/%d/cmdline" % s.proc.pid, "rb") as f:
            cmdline = f.read().decode("latin-1")
        s.stop()
        shown = extra[0] == "--database-file" and secret in cmdline
        check(status == 200 and secret not in s.text() and not shown and "***" in s.text(),
              "a server on %s: %d, log %r, command line holds it: %s" %
              (extra[0], status, s.text()[:200].replace(secret, "<secret>"), shown))
    # From the environment: nothing on the command line at all.
    port = st.free_port()
    env = dict(os.environ, WORMLOB_SERVER_DATABASE="postgresql://wormlob:%s6@127.0.0.1:%d/postgres" % (secret, pg.port))
    log_path = os.path.join(work, "env-server.log")
    with open(log_path, "w") as log:
        proc = subprocess.Popen([args.server, "--port", str(port), "--game", args.game, "--files", args.files,
                                 "--work-dir", work], stdout=log, stderr=subprocess.STDOUT, env=env, cwd=work)
    status = 0
    for _ in range(100):
        try:
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
            c.request("GET", "/api/v1/health")
            status = c.getresponse().status
            c.close()
            break
        except OSError:
            time.sleep(0.1)
    with open("/proc/%d/cmdline" % proc.pid, "rb") as f:
        cmdline = f.read().decode("latin-1")
    proc.terminate()
    proc.wait(30)
    text = open(log_path).read()
    check(status == 200 and secret not in cmdline and secret not in text and "***" in text,
          "a server on WORMLOB_SERVER_DATABASE: %d, log %r" % (status, text[:200].replace(secret, "<secret>")))


def suite(args, database, label):
    print("== %s" % label, flush=True)
    # Replays run as nobody when the tests run as root: their folders go
    # where it can enter.
    work = tempfile.mkdtemp(prefix="wl2-http-%s-" % label)
    os.chmod(work, 0o755)
    pg = None
    if label == "postgresql":
        pg = type("Pg", (), {})()
        pg.address = database
        pg.port = int(database.rsplit(":", 1)[1].split("/")[0])
    for case in (slow_connections, big_requests, forwarded, get_budget, origins, page_cache, claims, log_lines):
        print("-- %s" % case.__name__, flush=True)
        try:
            case(args, database, work)
        except Exception as e:  # a failed attack test, not a crashed script
            check(False, "%s: %s: %s" % (case.__name__, type(e).__name__, e))
    print("-- passwords", flush=True)
    try:
        passwords(args, database, work, pg)
    except Exception as e:
        check(False, "passwords: %s: %s" % (type(e).__name__, e))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    st.suite = suite
    sys.exit(st.main())
