// A static web server on the loopback address, for the page's tests and its
// benchmark: each route, a path prefix such as '/' or '/site/', serves the
// files of its folder, and a folder's index.html; nothing outside the folders.

import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

/** @type {Record<string, string>} */
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

/**
 * The server, listening, and the origin it answers at.
 * @param {Record<string, string>} routes  each prefix, starting and ending with '/', and its folder
 * @returns {Promise<{ server: http.Server, origin: string }>}
 */
export async function startStaticServer(routes) {
  const byLength = Object.entries(routes).sort(([one], [other]) => other.length - one.length);
  const server = http.createServer((request, response) => {
    const address = decodeURIComponent((request.url ?? '/').split('?')[0]);
    const route = byLength.find(([prefix]) => address.startsWith(prefix));
    const file = route && path.join(route[1], path.normalize('/' + address.slice(route[0].length)));
    const target = file?.endsWith(path.sep) ? path.join(file, 'index.html') : file;
    if (route === undefined || target === undefined || !target.startsWith(route[1]) || !fs.existsSync(target) ||
      fs.statSync(target).isDirectory()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(target)] ?? 'application/octet-stream' });
    fs.createReadStream(target).pipe(response);
  });
  await /** @type {Promise<void>} */ (new Promise((resolve) => server.listen(0, '127.0.0.1', resolve)));
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  return { server, origin: `http://127.0.0.1:${port}` };
}
