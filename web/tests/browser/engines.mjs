// The three browser engines the page is tested in, each driven as a person would
// use the page, behind one interface:
//
//   const browser = await launch(name, scratch)     // 'chromium', 'firefox' or 'webkit'
//   launch('chromium', scratch, { extraChromiumFlags })
//   const page = await browser.open(url)            // once the page is ready
//   page.upload(files[, inputId]) page.uploadFolder(folder)  // the latter where choosesFolders[name]
//   page.click(selector) page.select(selector, value) page.type(selector, text)
//   page.press(key) page.resize(width, height) page.read(fn, ...args)
//   page.waitFor(fn, ...args) page.download(selector) page.close()
//   page.runScript(expression)
//   browser.pageMemory()                            // { resident, peak } in bytes
//   browser.close()
//
// `scratch` is a folder of the caller's, for the browser's profile and downloads.
// read and waitFor run `fn` in the page to read what it shows (text, attributes,
// layout); they never reach into the page's script. runScript runs a script's
// text that brings its own code, as an audit does, and answers the value of
// `expression` (a promise's, once settled). pageMemory reads off Linux's /proc
// the resident memory, now and at its peak so far, of the largest of the
// browser's processes that run pages. Chromium and Firefox come
// from Debian's packages, driven by puppeteer-core (Firefox over WebDriver BiDi);
// WebKitGTK is Debian's MiniBrowser, driven by WebKitWebDriver through
// selenium-webdriver, under an X server that the test runs in (xvfb-run).

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

import puppeteer from 'puppeteer-core';
import { Builder, By, Key } from 'selenium-webdriver';

const timeout = 120_000;  // CI machines are slow when busy

/**
 * The engines, and a page open in one. `read` and `waitFor` run `fn` in the
 * page, with `args` copied there.
 * @typedef {'chromium' | 'firefox' | 'webkit'} EngineName
 * @typedef {PuppeteerPage | WebDriverPage} EnginePage
 * @typedef {{ resident: number, peak: number }} Memory
 * @typedef {{ open(url: string): Promise<EnginePage>, pageMemory(): Memory, close(): Promise<void> }} Browser
 * @typedef {{ puppeteer: import('puppeteer-core').Browser, open(url: string): Promise<PuppeteerPage>,
 *   pageMemory(): Memory, close(): Promise<void> }} PuppeteerBrowser
 */

// How each engine's processes that run pages are told from its others (the
// browser's own, its network, GPU and the like).
/** @type {Record<EngineName, string>} */
const pageProcessArgument = { chromium: '--type=renderer', firefox: '-contentproc', webkit: 'WebKitWebProcess' };

/**
 * @param {EngineName} name
 * @param {number | undefined} root the browser's first process
 * @returns {Memory}
 */
function pageMemory(name, root) {
  /** @type {Map<number, number[]>} */
  const children = new Map();
  for (const entry of fs.readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'latin1');
    } catch {
      continue;  // the process has gone
    }
    // The command's name, in parentheses, may hold spaces; the parent follows its state.
    const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
  }
  const memory = { resident: 0, peak: 0 };
  for (const pending = [...(children.get(root ?? -1) ?? [])]; pending.length > 0;) {
    const descendant = /** @type {number} */ (pending.pop());
    pending.push(...(children.get(descendant) ?? []));
    let commandLine;
    let status;
    try {
      commandLine = fs.readFileSync(`/proc/${descendant}/cmdline`, 'latin1');
      status = fs.readFileSync(`/proc/${descendant}/status`, 'latin1');
    } catch {
      continue;
    }
    if (!commandLine.split('\0').some((argument) => argument.includes(pageProcessArgument[name]))) {
      continue;
    }
    const kibibytes = (/** @type {string} */ field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(status)?.[1] ?? 0);
    memory.resident = Math.max(memory.resident, kibibytes('VmRSS') * 1024);
    memory.peak = Math.max(memory.peak, kibibytes('VmHWM') * 1024);
  }
  return memory;
}

// Clicks the link and answers the bytes of the file it downloads. The folder is
// emptied first, and the file taken is the one that arrives, under whatever name
// the browser gives it (some change quotes and the like). Chromium and Firefox
// write to a temporary name and rename it when done; WebKit creates the file
// under its final name, empty, and fills it a moment later. So a file is taken
// once it is not empty and its size held still between two looks: every
// download the page offers holds at least one line.
/**
 * @param {EnginePage} page
 * @param {string} selector
 * @param {string} folder
 */
async function clickToDownload(page, selector, folder) {
  // Hidden entries are the browser's own (WebKit downloads into its home folder).
  for (const entry of fs.readdirSync(folder).filter((name) => !name.startsWith('.'))) {
    fs.rmSync(path.join(folder, entry), { recursive: true, force: true });
  }
  await page.click(selector);
  const temporary = /\.(part|crdownload|download)$/;
  let sizeSeenBefore = -1;
  for (let waited = 0; ; waited += 50) {
    const entries = fs.readdirSync(folder).filter((entry) => !entry.startsWith('.'));
    if (entries.length === 1 && !temporary.test(entries[0])) {
      const file = path.join(folder, entries[0]);
      const { size } = fs.statSync(file);
      if (size > 0 && size === sizeSeenBefore) {
        return fs.readFileSync(file);
      }
      sizeSeenBefore = size;
    }
    if (waited > 20_000) {
      throw new Error(`no whole download from ${selector} in ${folder}: ${entries.join(', ')}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export class PuppeteerPage {
  /**
   * @param {import('puppeteer-core').Page} page
   * @param {string} downloads
   */
  constructor(page, downloads) {
    this.page = page;
    this.downloads = downloads;
    page.setDefaultTimeout(timeout);
  }

  /**
   * @param {string[]} files
   * @param {string} [inputId]
   */
  async upload(files, inputId = 'images') {
    const input = /** @type {import('puppeteer-core').ElementHandle<HTMLInputElement>} */ (await this.page.$(`#${inputId}`));
    await input.uploadFile(...files);
  }

  /** @param {string} folder */
  async uploadFolder(folder) {
    const input = /** @type {import('puppeteer-core').ElementHandle<HTMLInputElement>} */ (await this.page.$('#folder'));
    await input.uploadFile(folder);
  }

  /** @param {string} selector */
  click(selector) { return this.page.click(selector); }
  /**
   * @param {string} selector
   * @param {string} value
   */
  async select(selector, value) { await this.page.select(selector, value); }
  /**
   * @param {string} selector
   * @param {string} text
   */
  type(selector, text) { return this.page.type(selector, text); }
  /** @param {string} key */
  press(key) { return this.page.keyboard.press(/** @type {import('puppeteer-core').KeyInput} */ (key)); }
  /**
   * @param {number} width
   * @param {number} height
   */
  resize(width, height) { return this.page.setViewport({ width, height }); }
  /**
   * @template {unknown[]} Args
   * @template Result
   * @param {(...args: Args) => Result} fn
   * @param {Args} args
   * @returns {Promise<Awaited<Result>>}
   */
  read(fn, ...args) {
    return /** @type {Promise<Awaited<Result>>} */ (this.page.evaluate(/** @type {(...args: unknown[]) => unknown} */ (fn), ...args));
  }
  /** @param {string} expression */
  runScript(expression) { return this.page.evaluate(expression); }

  /**
   * @template {unknown[]} Args
   * @param {(...args: Args) => unknown} fn
   * @param {Args} args
   */
  async waitFor(fn, ...args) {
    await this.page.waitForFunction(/** @type {(...args: unknown[]) => unknown} */ (fn), { timeout: 300_000, polling: 50 }, ...args);
  }

  /** @param {string} selector */
  download(selector) { return clickToDownload(this, selector, this.downloads); }
  close() { return this.page.close(); }
}

const chromiumFlags = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// Firefox now and then stops answering while it opens a page from a file://
// URL: the navigation never ends, and every command after it times out (2 and
// 4 opens in two runs of 400 with both cores busy; none in 450 over http). So
// Firefox is given a minute to open a page, and past it is started afresh and
// the page opened once more. Only the opening is tried twice: nothing has been
// asked of the page by then, and a page that never gets ready fails both times.
const firefoxOpenLimit = 60_000;

/**
 * @param {'chromium' | 'firefox'} name
 * @param {string} downloads
 * @param {string} profile
 * @param {string[]} extraChromiumFlags
 * @returns {Promise<PuppeteerBrowser>}
 */
async function launchPuppeteer(name, downloads, profile, extraChromiumFlags) {
  const start = () => (name === 'firefox'
    ? puppeteer.launch({
      browser: 'firefox',
      executablePath: process.env.FWTALLY_FIREFOX,
      headless: true,
      userDataDir: profile,
      extraPrefsFirefox: {
        'browser.download.dir': downloads,
        'browser.download.folderList': 2,
        'browser.download.useDownloadDir': true,
        'browser.download.always_ask_before_handling_new_types': false,
      },
    })
    : puppeteer.launch({
      executablePath: process.env.FWTALLY_CHROMIUM,
      headless: true,
      userDataDir: profile,
      args: [...chromiumFlags, ...extraChromiumFlags],
    }));
  let browser = await start();

  /** @param {string} url */
  async function openIn(url) {
    const page = await browser.newPage();
    if (name === 'chromium') {
      const session = await page.createCDPSession();
      await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    }
    const wrapped = new PuppeteerPage(page, downloads);
    await page.goto(url);
    await wrapped.waitFor(() => document.body.dataset.ready === 'yes');
    return wrapped;
  }

  return {
    get puppeteer() { return browser; },
    /** @param {string} url */
    async open(url) {
      if (name !== 'firefox') {
        return openIn(url);
      }
      const opening = openIn(url);
      /** @type {ReturnType<typeof setTimeout> | undefined} */
      let timer;
      /** @type {Promise<undefined>} */
      const late = new Promise((resolve) => { timer = setTimeout(() => resolve(undefined), firefoxOpenLimit); });
      const opened = await Promise.race([opening, late]).finally(() => clearTimeout(timer));
      if (opened) {
        return opened;
      }
      console.error(`Firefox did not open ${url} in ${firefoxOpenLimit / 1000} s; starting it afresh`);
      const stuck = browser.process();
      if (stuck?.pid !== undefined) {
        process.kill(-stuck.pid, 'SIGKILL');  // its own process group, content processes too
      }
      fs.rmSync(profile, { recursive: true, force: true });
      browser = await start();
      return openIn(url);
    },
    pageMemory() { return pageMemory(name, browser.process()?.pid); },
    close() { return browser.close(); },
  };
}

class WebDriverPage {
  /**
   * @param {import('selenium-webdriver').WebDriver} driver
   * @param {string} downloads
   */
  constructor(driver, downloads) {
    this.driver = driver;
    this.downloads = downloads;
  }

  /**
   * @param {string[]} files
   * @param {string} [inputId]
   */
  async upload(files, inputId = 'images') {
    // WebDriver chooses several files at once as one text, a path a line.
    await this.driver.findElement(By.id(inputId)).sendKeys(files.join('\n'));
  }

  // WebKit's driver will not click an element that a table scrolled sideways
  // holds out of view, so it is scrolled to first, as a person would.
  /** @param {string} selector */
  async click(selector) {
    const element = await this.driver.findElement(By.css(selector));
    await this.driver.executeScript("arguments[0].scrollIntoView({ block: 'nearest', inline: 'nearest' })", element);
    await element.click();
  }

  /**
   * @param {string} selector
   * @param {string} value
   */
  async select(selector, value) {
    await this.driver.findElement(By.css(`${selector} option[value="${value}"]`)).click();
  }

  // Typed into the element, key by key, as a person would.
  /**
   * @param {string} selector
   * @param {string} text
   */
  async type(selector, text) {
    await this.driver.findElement(By.css(selector)).sendKeys(text);
  }

  /** @param {string} key */
  async press(key) {
    await this.driver.actions().sendKeys(/** @type {Record<string, string>} */ (/** @type {unknown} */ (Key))[key.toUpperCase()])
      .perform();
  }
  /**
   * @param {number} width
   * @param {number} height
   */
  async resize(width, height) { await this.driver.manage().window().setRect({ width, height }); }

  /**
   * @template {unknown[]} Args
   * @template Result
   * @param {(...args: Args) => Result} fn
   * @param {Args} args
   * @returns {Promise<Awaited<Result>>}
   */
  read(fn, ...args) {
    return this.driver.executeScript(`return (${fn}).apply(null, arguments)`, ...args);
  }

  /** @param {string} expression */
  runScript(expression) {
    return this.driver.executeScript(`return ${expression}`);
  }

  /**
   * @template {unknown[]} Args
   * @param {(...args: Args) => unknown} fn
   * @param {Args} args
   */
  async waitFor(fn, ...args) {
    await this.driver.wait(async () => Boolean(await this.read(fn, ...args)), 300_000);
  }

  /** @param {string} selector */
  download(selector) { return clickToDownload(this, selector, this.downloads); }
  async close() { await this.driver.get('about:blank'); }
}

/** @returns {Promise<number>} */
function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = /** @type {net.AddressInfo} */ (server.address());
      server.close(() => resolve(port));
    });
  });
}

/**
 * @param {string} home
 * @returns {Promise<Browser>}
 */
async function launchWebKit(home) {
  const port = await freePort();
  // MiniBrowser saves downloads in the home folder, where there is no Downloads
  // folder; the driver's own home keeps them apart from anything else.
  fs.mkdirSync(home, { recursive: true });
  const server = spawn(/** @type {string} */ (process.env.FWTALLY_WEBKIT_DRIVER), [`--port=${port}`],
    { stdio: 'ignore', env: { ...process.env, HOME: home } });
  const driver = await (async () => {
    for (let attempt = 0; ; ++attempt) {
      try {
        return await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({
          browserName: 'MiniBrowser',
          'webkitgtk:browserOptions': { binary: process.env.FWTALLY_MINIBROWSER, args: ['--automation'] },
        }).build();
      } catch (error) {
        if (attempt > 100) {
          throw error;
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
  })();
  await driver.manage().setTimeouts({ script: timeout, pageLoad: timeout });
  return {
    /** @param {string} url */
    async open(url) {
      const page = new WebDriverPage(driver, home);
      await driver.manage().window().setRect({ width: 1024, height: 768 });
      await driver.get(url);
      await page.waitFor(() => document.body.dataset.ready === 'yes');
      return page;
    },
    pageMemory() { return pageMemory('webkit', server.pid); },
    async close() {
      await driver.quit();
      server.kill();
    },
  };
}

// Which engines' automation can choose a folder in a folder input: Firefox's
// refuses a folder ("Is directory"), and WebKit's driver chooses nothing.
export const choosesFolders = { chromium: true, firefox: false, webkit: false };

/**
 * @overload
 * @param {'chromium' | 'firefox'} name
 * @param {string} scratch
 * @param {{ extraChromiumFlags?: string[] }} [options]
 * @returns {Promise<PuppeteerBrowser>}
 */
/**
 * @overload
 * @param {EngineName} name
 * @param {string} scratch
 * @param {{ extraChromiumFlags?: string[] }} [options]
 * @returns {Promise<Browser>}
 */
/**
 * @param {EngineName} name
 * @param {string} scratch
 * @param {{ extraChromiumFlags?: string[] }} [options]
 * @returns {Promise<Browser>}
 */
export async function launch(name, scratch, { extraChromiumFlags = [] } = {}) {
  if (name === 'webkit') {
    return launchWebKit(path.join(scratch, 'webkit-home'));
  }
  const downloads = path.join(scratch, 'downloads');
  fs.mkdirSync(downloads, { recursive: true });
  return launchPuppeteer(name, downloads, path.join(scratch, 'profile'), extraChromiumFlags);
}
