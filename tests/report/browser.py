#!/usr/bin/python3
"""Opens HTML pages in headless Chromium and tells what a person would see.

    browser.py [--screenshots DIR] PAGE...

Chromium runs with a private profile folder, no network services and the
DevTools protocol on a pipe (no port). For every page it prints
    page PATH
    request URL           every load the page asked for (the page itself too)
    error TEXT            script exceptions, console and log errors, failed loads
    chart LABEL           each svg.chart, by its aria-label
    bar HEIGHT BYTES TITLE  each g.bar: its rendered height in CSS pixels
    segment HEIGHT BYTES SERIES  each part of that bar (rect.segment), bottom first
    tick HEIGHT VALUE LABEL  each label of the value axis: its height over the axis's 0
With --screenshots, the whole of each page is saved as DIR/NAME.png.
Exit status 0 when every page loaded, 1 otherwise (with the reason on stderr).
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

EXPLORE = """JSON.stringify(Array.from(document.querySelectorAll('svg.chart')).map(svg => {
  const middle = e => { const r = e.getBoundingClientRect(); return r.top + r.height / 2; };
  const ticks = Array.from(svg.querySelectorAll('text.tick'));
  const zero = ticks.length ? middle(ticks[0]) : 0;
  return {
    label: svg.getAttribute('aria-label'),
    ticks: ticks.map(t => ({height: zero - middle(t), value: t.getAttribute('data-value'), label: t.textContent})),
    bars: Array.from(svg.querySelectorAll('g.bar')).map(g => {
      const segments = Array.from(g.querySelectorAll('rect.segment')).map(r => ({
        height: r.getBoundingClientRect().height, bytes: r.getAttribute('data-bytes'),
        series: r.getAttribute('data-series')}));
      return {height: segments.reduce((sum, s) => sum + s.height, 0), bytes: g.getAttribute('data-bytes'),
              title: (g.querySelector(':scope > title') || {}).textContent || '', segments: segments};
    })};
}))"""


class Browser:
    def __init__(self, profile):
        commands_r, self.commands = os.pipe()
        self.replies, replies_w = os.pipe()

        def pipes():  # in the child: the pipe ends as fds 3 and 4, inherited
            ends = os.dup(commands_r), os.dup(replies_w)
            os.dup2(ends[0], 3)
            os.dup2(ends[1], 4)

        args = ['chromium', '--headless', '--disable-gpu', '--no-first-run', '--no-default-browser-check',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--user-data-dir=' + profile, '--remote-debugging-pipe']
        if os.geteuid() == 0:
            args.append('--no-sandbox')
        self.process = subprocess.Popen(args + ['about:blank'], preexec_fn=pipes, close_fds=False,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(commands_r)
        os.close(replies_w)
        self.buffer = b''
        self.next_id = 0
        self.events = []

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session:
            message['sessionId'] = session
        os.write(self.commands, json.dumps(message).encode() + b'\0')
        return self.next_id

    def receive(self, deadline):
        while b'\0' not in self.buffer:
            if time.monotonic() > deadline:
                raise TimeoutError('no answer from chromium')
            chunk = os.read(self.replies, 65536)
            if not chunk:
                raise EOFError('chromium closed the pipe')
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b'\0', 1)
        return json.loads(message)

    def call(self, method, params=None, session=None, seconds=30):
        wanted = self.send(method, params, session)
        deadline = time.monotonic() + seconds
        while True:
            message = self.receive(deadline)
            if message.get('id') == wanted:
                if 'error' in message:
                    raise RuntimeError(method + ': ' + json.dumps(message['error']))
                return message.get('result', {})
            self.events.append(message)

    def wait_for(self, method, session, seconds=30):
        deadline = time.monotonic() + seconds
        while True:
            for i, event in enumerate(self.events):
                if event.get('method') == method and event.get('sessionId') == session:
                    del self.events[i]
                    return event
            self.events.append(self.receive(deadline))

    def close(self):
        try:
            self.send('Browser.close')
        except OSError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def report(browser, path, screenshots):
    print('page', path)
    target = browser.call('Target.createTarget', {'url': 'about:blank'})['targetId']
    session = browser.call('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
    for domain in ('Page', 'Runtime', 'Log', 'Network'):
        browser.call(domain + '.enable', session=session)
    browser.events.clear()
    browser.call('Page.navigate', {'url': 'file://' + os.path.abspath(path)}, session)
    browser.wait_for('Page.loadEventFired', session)
    result = browser.call('Runtime.evaluate', {'expression': EXPLORE, 'returnByValue': True}, session)
    # Events that arrived up to here belong to this page.
    for event in browser.events:
        if event.get('sessionId') != session:
            continue
        method, params = event.get('method'), event.get('params', {})
        if method == 'Network.requestWillBeSent':
            print('request', params['request']['url'])
        elif method == 'Network.loadingFailed':
            print('error load failed:', params.get('errorText', ''))
        elif method == 'Runtime.exceptionThrown':
            print('error exception:', params['exceptionDetails'].get('text', ''))
        elif method == 'Runtime.consoleAPICalled' and params.get('type') in ('error', 'warning', 'assert'):
            print('error console:', ' '.join(str(a.get('value', '')) for a in params.get('args', [])))
        elif method == 'Log.entryAdded' and params['entry'].get('level') in ('error', 'warning'):
            print('error log:', params['entry'].get('text', ''))
    browser.events.clear()
    for chart in json.loads(result['result']['value']):
        print('chart', chart['label'])
        for bar in chart['bars']:
            print('bar %.2f %s %s' % (bar['height'], bar['bytes'], bar['title']))
            for segment in bar['segments']:
                print('segment %.2f %s %s' % (segment['height'], segment['bytes'], segment['series']))
        for tick in chart['ticks']:
            print('tick %.2f %s %s' % (tick['height'], tick['value'], tick['label']))
    if screenshots:
        size = browser.call('Page.getLayoutMetrics', session=session)['cssContentSize']
        clip = {'x': 0, 'y': 0, 'width': min(size['width'], 4000), 'height': min(size['height'], 8000), 'scale': 1}
        shot = browser.call('Page.captureScreenshot',
                            {'format': 'png', 'captureBeyondViewport': True, 'clip': clip}, session)
        name = os.path.splitext(os.path.basename(path))[0] + '.png'
        with open(os.path.join(screenshots, name), 'wb') as f:
            f.write(base64.b64decode(shot['data']))
    browser.call('Target.closeTarget', {'targetId': target})


def main():
    if not shutil.which('chromium'):
        print('browser.py: chromium is not installed', file=sys.stderr)
        return 2
    profile = tempfile.mkdtemp(prefix='pktbrowser.')
    browser = Browser(profile)
    try:
        args, screenshots = sys.argv[1:], None
        if args[:1] == ['--screenshots']:
            screenshots, args = args[1], args[2:]
            os.makedirs(screenshots, exist_ok=True)
        for path in args:
            report(browser, path, screenshots)
        sys.stdout.flush()
        return 0
    except Exception as e:  # the test shows why
        print('browser.py:', type(e).__name__, e, file=sys.stderr)
        return 1
    finally:
        browser.close()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
