#!/usr/bin/env python3
"""Plays the web build in Debian's headless Chromium at phone size, as a player's phone would.

Serves build-web/ on 127.0.0.1 (app/web/serve.py, a free port), starts Chromium with SwiftShader
WebGL, a 414 x 896 viewport at pixel ratio 2 and touch emulation, driven through the DevTools
protocol over a pipe (standard library only). The bot plays whole cycles in the page; the script
checks the bot's summary line on the console, saves screenshots of the station, the level and the
debriefing, then reloads the page and checks that the record (level and coins) is still there.
With --measure it also prints the figures docs/web.md gives: transfer size, first frame, the bot's
frame times and the wasm heap.

  tools/web_check.py [--build build-web] [--cycles 1] [--seed 7] [--shots DIR] [--measure] [--landscape]
"""
import argparse
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FLAGS = ['--headless=new', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
         '--disable-gpu-sandbox', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync', '--no-default-browser-check',
         '--autoplay-policy=no-user-gesture-required', '--remote-debugging-pipe']
PHONE = {'width': 414, 'height': 896, 'deviceScaleFactor': 2, 'mobile': True}
PHONE_VIEW = dict(PHONE)


class Failure(Exception):
    pass


class Browser:
    """Chromium and its DevTools pipe: null-separated JSON messages on fds 3 (in) and 4 (out)."""

    def __init__(self, profile):
        to_chrome_r, self.to_chrome = os.pipe()
        self.from_chrome, from_chrome_w = os.pipe()
        flags = list(FLAGS) + ['--user-data-dir=' + profile]
        if os.geteuid() == 0:
            flags.append('--no-sandbox')  # Chromium's sandbox refuses to run as root

        def fds():
            os.dup2(to_chrome_r, 3)
            os.dup2(from_chrome_w, 4)

        chromium = os.environ.get('CS_CHROMIUM') or shutil.which('chromium') or shutil.which('chromium-browser')
        if not chromium:
            raise Failure('no chromium on PATH (scripts/setup --web installs it; CS_CHROMIUM names another)')
        self.proc = subprocess.Popen([chromium] + flags + ['about:blank'], preexec_fn=fds, pass_fds=(3, 4),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        os.set_blocking(self.from_chrome, True)
        self.buffer = b''
        self.next_id = 0
        self.events = []
        self.session = None

    def close(self):
        try:
            self.proc.terminate()
            self.proc.wait(10)
        except Exception:
            self.proc.kill()

    def _read(self, timeout):
        import select
        while b'\0' not in self.buffer:
            ready, _, _ = select.select([self.from_chrome], [], [], timeout)
            if not ready:
                return None
            chunk = os.read(self.from_chrome, 1 << 20)
            if not chunk:
                raise Failure('Chromium closed the DevTools pipe')
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b'\0', 1)
        return json.loads(message)

    def send(self, method, params=None, session=True, timeout=60):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session and self.session:
            message['sessionId'] = self.session
        os.write(self.to_chrome, json.dumps(message).encode() + b'\0')
        deadline = time.monotonic() + timeout
        while True:
            m = self._read(max(0.01, deadline - time.monotonic()))
            if m is None:
                raise Failure(f'no answer to {method} within {timeout} s')
            if m.get('id') == self.next_id:
                if 'error' in m:
                    raise Failure(f'{method}: {m["error"]}')
                return m.get('result', {})
            self.events.append(m)

    def poll(self, timeout):
        """The next event (waiting at most `timeout` seconds), or None."""
        if self.events:
            return self.events.pop(0)
        return self._read(timeout)

    def evaluate(self, expression):
        r = self.send('Runtime.evaluate', {'expression': expression, 'returnByValue': True, 'awaitPromise': True})
        if 'exceptionDetails' in r:
            raise Failure(f'{expression}: {r["exceptionDetails"].get("text")}')
        return r['result'].get('value')

    def screenshot(self, path):
        data = self.send('Page.captureScreenshot', {'format': 'png'})['data']
        with open(path, 'wb') as f:
            f.write(base64.b64decode(data))


def console_text(event):
    if event.get('method') == 'Runtime.consoleAPICalled':
        return ' '.join(str(a.get('value', a.get('description', ''))) for a in event['params']['args'])
    if event.get('method') == 'Runtime.exceptionThrown':
        d = event['params']['exceptionDetails']
        return 'uncaught: ' + str(d.get('exception', {}).get('description', d.get('text')))
    return None


def start_server(build):
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, 'app/web/serve.py'), build, '--port', '0'],
                              stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    m = re.search(r'(http://127\.0\.0\.1:\d+/)', line)
    if not m:
        server.kill()
        raise Failure('the web server did not start: ' + line)
    return server, m.group(1)


def open_page(browser, url):
    target = browser.send('Target.createTarget', {'url': 'about:blank'}, session=False)['targetId']
    browser.session = browser.send('Target.attachToTarget', {'targetId': target, 'flatten': True},
                                   session=False)['sessionId']
    for method in ('Runtime.enable', 'Page.enable'):
        browser.send(method)
    browser.send('Emulation.setDeviceMetricsOverride', PHONE_VIEW)
    browser.send('Emulation.setTouchEmulationEnabled', {'enabled': True, 'maxTouchPoints': 5})
    browser.send('Page.navigate', {'url': url})


def record(browser):
    text = browser.evaluate("(() => { try { return new TextDecoder().decode(FS.readFile('/data/prefs.json')); }"
                            " catch (e) { return null; } })()")
    if text is None:
        raise Failure('no /data/prefs.json in the page')
    entries = json.loads(text)
    entries = entries.get('entries', entries)

    def value(key):
        v = entries.get(key)
        return v.get('int') if isinstance(v, dict) else v
    return {'levelIndex': value('levelIndex'), 'coins': value('coins')}


def play(browser, url, args, log):
    """One page load with the bot: returns the summary line and what was measured."""
    open_page(browser, url)
    wanted = {'station': 'station', 'in_game': 'level', 'debriefing': 'debriefing'}
    shots, summary, ended, started = {}, None, None, time.monotonic()
    while ended is None:
        if time.monotonic() - started > args.timeout:
            raise Failure(f'the bot did not finish within {args.timeout} s; the console ended with:\n' +
                          '\n'.join(log[-30:]))
        event = browser.poll(1.0)
        if event is None:
            continue
        if event.get('method') in ('Inspector.targetCrashed', 'Inspector.detached', 'Target.targetCrashed'):
            raise Failure(f'the page\'s renderer went away ({event["method"]}); the console ended with:\n' +
                          '\n'.join(log[-30:]))
        text = console_text(event)
        if text is None:
            continue
        for line in text.splitlines():
            log.append(line)
            if args.verbose:
                print('  page:', line)
            m = re.search(r'screenshot: /shots/bot_(\w+)\.png', line)
            if m and m.group(1) in wanted and args.shots:
                turned = '_landscape' if args.landscape else ''
                path = os.path.join(args.shots, f'web_{wanted[m.group(1)]}{turned}.png')
                browser.screenshot(path)
                shots[wanted[m.group(1)]] = path
            if line.startswith('bot: cycles='):
                summary = line
            if args.measure and ('bot: p99 of the frame' in line or 'start to first frame' in line):
                print('web page: ' + line)
            if line.startswith('uncaught:') or 'Aborted(' in line:
                raise Failure('the page failed: ' + line)
            m = re.search(r'the run ended with status (-?\d+)', line)
            if m:
                ended = int(m.group(1))
    return summary, ended, shots


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--build', default=os.path.join(ROOT, 'build-web'))
    parser.add_argument('--cycles', type=int, default=1)
    parser.add_argument('--seed', type=int, default=7)
    parser.add_argument('--shots', default='')
    parser.add_argument('--timeout', type=float, default=900, help='seconds the bot\'s run may take')
    parser.add_argument('--reload-timeout', type=float, default=180,
                        help='seconds the reloaded page may take to show its first frame')
    parser.add_argument('--measure', action='store_true')
    parser.add_argument('--extra', default='', help='more URL parameters, e.g. frame-time=0.0333')
    parser.add_argument('--verbose', action='store_true')
    parser.add_argument('--landscape', action='store_true', help='the phone turned: 896 x 414')
    parser.add_argument('--pixel-ratio', type=float, default=PHONE['deviceScaleFactor'],
                        help='the device pixel ratio (2; 1 draws a quarter of the pixels, for long runs)')
    args = parser.parse_args()
    PHONE_VIEW['deviceScaleFactor'] = args.pixel_ratio
    if args.landscape:
        PHONE_VIEW.update(width=PHONE['height'], height=PHONE['width'], screenOrientation={
            'type': 'landscapePrimary', 'angle': 90})
    if not os.path.isfile(os.path.join(args.build, 'craftstrike.wasm')):
        print(f'web check: no web build in {args.build} (scripts/web builds it)', file=sys.stderr)
        return 1
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    profile = tempfile.mkdtemp(prefix='craftstrike-chromium-')
    server, browser, log = None, None, []
    try:
        server, base = start_server(args.build)
        browser = Browser(profile)
        browser.send('Target.setDiscoverTargets', {'discover': False}, session=False)
        query = f'?bot=1&cycles={args.cycles}&seed={args.seed}&bot-shots=/shots'
        if args.extra:
            query += '&' + args.extra
        t0 = time.monotonic()
        summary, status, shots = play(browser, base + 'index.html' + query, args, log)
        seconds = time.monotonic() - t0
        if status != 0:
            raise Failure(f'the run in the page ended with status {status}:\n' + '\n'.join(log[-30:]))
        m = summary and re.match(r'bot: cycles=(\d+) won=(\d+) lost=(\d+) coins=(\d+) level=(\d+)', summary)
        if not m or int(m.group(1)) != args.cycles:
            raise Failure(f'no summary line for {args.cycles} cycle(s) on the console:\n' + '\n'.join(log[-30:]))
        print('web check: ' + summary)
        for name in ('station', 'level', 'debriefing'):
            if args.shots and name not in shots and not (name == 'debriefing' and int(m.group(2)) == 0):
                raise Failure(f'no screenshot of the {name}: the bot never showed it')
        figures = {}
        if args.measure:
            figures = browser.evaluate(
                '({firstFrameMs: Module.csFirstFrameAt, memoryMB: HEAPU8.length / 1048576,'
                ' heapPeakMB: Module._cs_heap_peak ? Module._cs_heap_peak() / 1048576 : null,'
                ' heapNowMB: Module._cs_heap_now ? Module._cs_heap_now() / 1048576 : null,'
                ' transfer: performance.getEntriesByType("resource").concat(performance.getEntriesByType('
                '"navigation")).map(e => [e.name.split("/").pop(), e.transferSize, e.decodedBodySize])})')
        # The page wrote the save back to IndexedDB when the run ended: wait for it, then reload.
        deadline = time.monotonic() + 60
        while not browser.evaluate('Module.csSyncIdle ? Module.csSyncIdle() : false'):
            if time.monotonic() > deadline:
                raise Failure('the save was not written back to IndexedDB within 60 s of the run\'s end')
            time.sleep(0.05)
        before = record(browser)
        files = browser.evaluate("FS.readdir('/data').filter(f => f !== '.' && f !== '..')"
                                 ".map(f => f + ' ' + FS.stat('/data/' + f).size).join(', ')")
        print('web check: the save folder holds ' + files)
        coins, level = int(m.group(4)), int(m.group(5))
        if before['coins'] != coins:
            raise Failure(f'the save holds {before["coins"]} coins, the summary says {coins}')
        browser.send('Page.navigate', {'url': base + 'index.html'})
        deadline = time.monotonic() + args.reload_timeout
        while not browser.evaluate('typeof Module === "object" && !!Module.csFirstFrameAt'):
            if time.monotonic() > deadline:
                raise Failure(f'the reloaded page showed no frame within {args.reload_timeout:.0f} s; its status: ' +
                              str(browser.evaluate('(document.getElementById("status") || {}).textContent')))
            time.sleep(0.1)
        after = record(browser)
        if after != before:
            raise Failure(f'the reload lost the record: {before} before, {after} after')
        if args.shots:
            browser.screenshot(os.path.join(args.shots, 'web_reload_landscape.png' if args.landscape else 'web_reload.png'))
        print(f'web check: the reload kept the record (level index {after["levelIndex"]}, '
              f'{after["coins"]} coins; displayed level {level}); {args.cycles} cycle(s) in {seconds:.0f} s')
        if args.measure:
            print('web figures: ' + json.dumps(figures))
        return 0
    except Failure as e:
        print(f'web check failed: {e}', file=sys.stderr)
        return 1
    finally:
        if browser:
            browser.close()
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
