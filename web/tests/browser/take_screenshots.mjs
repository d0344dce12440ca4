// Takes the page's screenshots in docs/ in Chromium, after `cmake --workflow
// --preset web` has built the page and the sample image:
//
//   FWTALLY_CHROMIUM=/usr/bin/chromium node web/tests/browser/take_screenshots.mjs
//
// docs/web-page.png: three images; docs/web-compare.png: five revisions of one
// drive's firmware compared; docs/web-phone.png: the same at phone width;
// docs/web-collection.png: a collection of several vendors' drives in one
// archive, at 1,100 px; docs/web-differing.png: the same, only the rows that
// differ from the reference shown.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launch } from './engines.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const site = path.join(root, 'build/web/web/site');
const sample = fs.readFileSync(path.join(root, 'build/web/web/native/examples/sample-image.bin'));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'fwtally-screenshots-'));

/**
 * @param {string} name
 * @param {Buffer} bytes
 */
function image(name, bytes) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// The sample with its versions replaced, as another revision of the firmware.
/**
 * @param {string} name
 * @param {(string | undefined)[]} versions
 */
function revision(name, versions) {
  let index = 0;
  const bytes = sample.toString('latin1').replace(/V\d\.\d\d____/g, () => {
    const version = versions[index++];
    return version === undefined ? 'V-none___' : `V${version}____`;
  });
  return image(name, Buffer.from(bytes, 'latin1'));
}

// An archive of `images`, each at its path inside it, made by Python's zipfile.
/**
 * @param {string} name
 * @param {[string, string][]} images
 */
function archive(name, images) {
  const file = path.join(scratch, name);
  const made = spawnSync('python3', ['-c', `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as archive:
    for inside, outside in zip(sys.argv[2::2], sys.argv[3::2]):
        archive.write(outside, inside)
`, file, ...images.flatMap(([inside, outside]) => [inside, outside])]);
  if (made.status !== 0) {
    throw new Error(`zipfile failed: ${made.stderr}`);
  }
  return file;
}

const browser = await launch('chromium', scratch);
/**
 * @param {string} file
 * @param {number} width
 * @param {number} height
 * @param {string[]} images
 * @param {number} [reference]
 */
async function screenshot(file, width, height, images, reference, rows = images.length, onlyDiffering = false) {
  const page = await browser.open('file://' + path.join(site, 'index.html'));
  await page.resize(width, height);
  await page.upload(images);
  await page.waitFor((count) => document.querySelectorAll('#results tbody tr').length === count &&
    document.body.dataset.busy === 'no', rows);
  if (reference !== undefined) {
    await page.select('#reference', String(reference));
  }
  if (onlyDiffering) {
    await page.click('#only-differing');
  }
  await page.page.screenshot({ path: path.join(root, 'docs', file), fullPage: true });
  await page.close();
}

try {
  await screenshot('web-page.png', 1280, 720, [
    image('drive-fw-1.02.bin', sample),
    revision('drive-fw-0.90.bin', ['0.90', '0.95']),
    image('truncated.bin', sample.subarray(0, 5)),
  ]);
  const revisions = [
    revision('drive-fw-1.00.bin', ['1.00', '1.00', '2.00', '2.00', '3.00', '3.00']),
    revision('drive-fw-1.01.bin', ['1.00', '1.01', '2.00', '2.00', '3.00', '3.00']),
    revision('drive-fw-1.02.bin', ['1.02', '1.05', '2.10', '2.11', '3.00', '3.01', '1.00']),
    revision('drive-fw-1.03.bin', ['1.02', '1.05', '2.10', '2.11', '3.00', '3.01', '1.00']),
    revision('drive-fw-1.10.bin', ['1.10', '1.05', '2.10', '2.20', '3.00', '3.01', '1.10']),
  ];
  await screenshot('web-compare.png', 1280, 720, revisions, 2);
  await screenshot('web-phone.png', 390, 844, revisions.slice(1, 3));
  /** @type {[string, string][]} */
  const collection = [
    ['ExampleVendor/DVDRW-Model-GH24NSD1-Black/LK00_2019_release_candidate.bin', revisions[0]],
    ['ExampleVendor/DVDRW-Model-GH24NSD1-Black/LK01_2020_official_release.bin', revisions[1]],
    ['ExampleVendor/DVDRW-Model-GH24NSD1-Black/LK02_2021_official_release.bin', revisions[1]],
    ['ExampleVendor/DVDRW-Model-GH24NSD1-Black/beta/LK03_beta_not_for_release.bin', revisions[2]],
    ['ExampleVendor/BluRay-Writer-BH16NS55-Retail/1.00.bin', revisions[0]],
    ['ExampleVendor/BluRay-Writer-BH16NS55-Retail/1.02_with_region_fix.bin', revisions[3]],
    ['OtherVendor/Slim-External-Drive-SE-208DB/firmware/TS01_initial_factory_image.bin', revisions[0]],
    ['OtherVendor/Slim-External-Drive-SE-208DB/firmware/TS02_2022_update.bin', revisions[4]],
    ['ThirdVendor-Corporation/Internal-SATA-Drive-iHAS124-Y/revision_name_forty_characters_long1.bin', revisions[0]],
  ];
  const collected = archive('Optical-Drive-Firmware-Collection-2026-complete.zip', collection);
  await screenshot('web-collection.png', 1100, 720, [collected], undefined, collection.length);
  await screenshot('web-differing.png', 1100, 720, [collected], undefined, collection.length, true);
} finally {
  await browser.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}
