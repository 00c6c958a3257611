#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""web-ui.py APP-URL PRINTER SCREENSHOT [PROFILE-DIR [DEFAULTS-SCREENSHOT DEFAULTS-TEXT]]

Drives the printer application's web interface in headless Chromium over the DevTools
protocol: opens the printer's page (screenshot), the printing defaults page (its screenshot,
and its text as shown, then the page as sent to a client asking for German, into
DEFAULTS-TEXT), sets "toner-saving" to "level-2" in the printing defaults form and saves it,
then presses the printer page's test page button.
Prints one line per step; exit status 0 when every step worked."""
import base64, json, os, socket, struct, subprocess, sys, tempfile, time, urllib.request


class DevTools:
    """A minimal WebSocket client (RFC 6455, text frames) for one DevTools target."""

    def __init__(self, ws_url):
        host_port, path = ws_url[len('ws://'):].split('/', 1)
        host, port = host_port.split(':')
        self.sock = socket.create_connection((host, int(port)), timeout=60)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(('GET /%s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\n'
                           'Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n'
                           'Sec-WebSocket-Version: 13\r\n\r\n' % (path, host_port, key)).encode())
        reply = b''
        while b'\r\n\r\n' not in reply:
            reply += self.sock.recv(1)
        if b' 101 ' not in reply.split(b'\r\n')[0]:
            raise RuntimeError('websocket handshake failed: %r' % reply)
        self.next_id = 0

    def _send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        head = bytes([0x81])
        n = len(data)
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack('>H', n)
        else:
            head += bytes([0x80 | 127]) + struct.pack('>Q', n)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _recv_exact(self, n):
        buf = b''
        while len(buf) < n:
            chunk = self.sock.recv(n - len(buf))
            if not chunk:
                raise RuntimeError('DevTools connection closed')
            buf += chunk
        return buf

    def _recv(self):
        message = b''
        while True:
            b0, b1 = self._recv_exact(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack('>H', self._recv_exact(2))[0]
            elif n == 127:
                n = struct.unpack('>Q', self._recv_exact(8))[0]
            payload = self._recv_exact(n)
            if b0 & 0x0F in (1, 0):
                message += payload
                if b0 & 0x80:
                    return json.loads(message)

    def call(self, method, **params):
        self.next_id += 1
        self._send(json.dumps({'id': self.next_id, 'method': method, 'params': params}))
        while True:
            msg = self._recv()
            if msg.get('id') == self.next_id:
                if 'error' in msg:
                    raise RuntimeError('%s: %s' % (method, msg['error']))
                return msg.get('result', {})

    def evaluate(self, expression):
        r = self.call('Runtime.evaluate', expression=expression, returnByValue=True)
        return r.get('result', {}).get('value')

    def wait_for(self, expression, seconds=60):
        end = time.time() + seconds
        while time.time() < end:
            try:
                if self.evaluate(expression):
                    return True
            except RuntimeError:
                pass  # the page is navigating
            time.sleep(0.05)
        return False

    def open(self, url):
        self.evaluate('window.__kvOld = true')
        self.call('Page.navigate', url=url)
        return self.wait_for('!window.__kvOld && document.readyState === "complete"')


def start_chromium(profile):
    proc = subprocess.Popen(['chromium', '--headless=new', '--no-sandbox', '--disable-gpu',
                             '--disable-dev-shm-usage', '--no-first-run',
                             '--user-data-dir=' + profile, '--remote-debugging-port=0',
                             '--window-size=1280,900', 'about:blank'],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    port_file = os.path.join(profile, 'DevToolsActivePort')
    end = time.time() + 60
    while time.time() < end:
        if os.path.exists(port_file):
            lines = open(port_file).read().split()
            if lines:
                port = int(lines[0])
                for target in json.load(urllib.request.urlopen('http://127.0.0.1:%d/json/list' % port)):
                    if target.get('type') == 'page':
                        return proc, DevTools(target['webSocketDebuggerUrl'])
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    proc.kill()
    raise RuntimeError('chromium did not start')


def step(name, ok):
    print('%s: %s' % (name, 'ok' if ok else 'FAILED'), flush=True)
    if not ok:
        sys.exit(1)


def main():
    app, printer, shot = sys.argv[1], sys.argv[2], sys.argv[3]
    profile = sys.argv[4] if len(sys.argv) > 4 else tempfile.mkdtemp(prefix='kvchrome.')
    proc, dt = start_chromium(profile)
    try:
        dt.call('Page.enable')
        dt.call('Runtime.enable')
        step('printer page', dt.open('%s/%s' % (app, printer)) and
             dt.wait_for('document.body.innerText.includes("Kavren TX460W")'))
        png = base64.b64decode(dt.call('Page.captureScreenshot', format='png')['data'])
        open(shot, 'wb').write(png)
        step('screenshot', len(png) > 1000)

        step('printing defaults page', dt.open('%s/%s/printing' % (app, printer)) and
             dt.wait_for('document.querySelector("select[name=\'toner-saving\']") !== null'))
        if len(sys.argv) > 6:
            png = base64.b64decode(dt.call('Page.captureScreenshot', format='png',
                                           captureBeyondViewport=True)['data'])
            open(sys.argv[5], 'wb').write(png)
            request = urllib.request.Request('%s/%s/printing' % (app, printer),
                                             headers={'Accept-Language': 'de'})
            german = urllib.request.urlopen(request).read().decode()
            open(sys.argv[6], 'w').write(dt.evaluate('document.body.innerText') +
                                         '\n--- de ---\n' + german)
        dt.evaluate('document.querySelector("select[name=\'toner-saving\']").value = "level-2"')
        dt.evaluate('window.__kvOld = true')
        dt.evaluate('document.querySelector("select[name=\'toner-saving\']").form'
                    '.querySelector("input[type=submit]").click()')
        step('options saved', dt.wait_for('!window.__kvOld && document.readyState === "complete"') and
             dt.wait_for('document.querySelector("select[name=\'toner-saving\']") !== null && '
                         'document.querySelector("select[name=\'toner-saving\']").value === "level-2"'))

        step('printer page again', dt.open('%s/%s' % (app, printer)))
        found = dt.evaluate('(() => { const b = [...document.querySelectorAll("input[type=submit]")]'
                            '.find(e => e.value === "Print Test Page"); if (!b) return false;'
                            ' window.__kvOld = true; b.click(); return true; })()')
        step('test page button', bool(found) and
             dt.wait_for('!window.__kvOld && document.readyState === "complete"') and
             dt.wait_for('document.body.innerText.includes("Test page printed")'))
    finally:
        proc.terminate()
        try:
            proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()


if __name__ == '__main__':
    main()
