// A phone's photo in the system Chromium: a 4000×3000 camera picture of some
// 4 MB, taken with the phone held upright (its Exif orientation turns it a
// quarter), chosen on the album's upload page and on the head photo page.
// The page makes it smaller before sending it, so that it lands as an
// ordinary upload: within the site's size limit and the largest picture
// taken, and upright (taller than wide). A browser that runs no script is
// told on the form, and when it posts, what it needs. The picture is made by
// libjpeg when the test runs (the tool is built beside the server).
//
//   node photos.test.js <zurva-serve binary> <source folder>
'use strict';

const {execFileSync} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const harness = require('./harness');

harness.run(process.argv.slice(2), {demoMembers: 20}, async (site) => {
  const {page, base, sql, check, text} = site;
  const binary = process.argv[2];
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zurva-phone-'));
  process.on('exit', () => fs.rmSync(folder, {recursive: true, force: true}));
  const camera = path.join(folder, 'IMG_20261212_101500.jpg');
  fs.writeFileSync(
      camera,
      execFileSync(
          path.join(path.dirname(binary), 'make-test-jpeg'),
          ['4000', '3000', 'quality=95', 'grain=14', 'orientation=6'], {maxBuffer: 64 << 20}));
  const limit = 200 * 1024;
  const largest = 3072 * 2048;

  // The picture at `src` as the member's browser loads it: its size in
  // bytes and its dimensions.
  const picture = (src) => page.evaluate(async (src) => {
    const bytes = (await (await fetch(src)).arrayBuffer()).byteLength;
    const image = new Image();
    image.src = src;
    await image.decode();
    return {bytes, width: image.naturalWidth, height: image.naturalHeight};
  }, src);
  const landedWell = (shown) => shown.bytes <= limit && shown.width * shown.height <= largest &&
      shown.height > shown.width && shown.width >= 600;
  // Chooses the camera's picture on the page's upload form and sends it.
  async function send() {
    await (await page.$('#photofile')).uploadFile(camera);
    site.dialogs.length = 0;
    await Promise.all([
      page.waitForNavigation({timeout: 60000}), page.click('form[name=upload] input[type=submit]')
    ]);
  }

  return [
    [
      'the camera picture is a phone photo of several MB and 12 megapixels',
      async () => {
        const size = fs.statSync(camera).size;
        check(size > 3.5 * 1024 * 1024, 'the picture has ' + size + ' bytes');
      }
    ],

    [
      'a member uploads it to his album: it lands made smaller and upright',
      async () => {
        sql('update zurva_user set photo=null where userid=2');
        await site.logIn('demo2@example.com', 'demo456');
        await page.goto(base + '/upload.asp');
        await send();
        await site.dialog(/上传成功，请等待管理员审核/);
        const entries =
            sql('select photo from zurva_user where userid=2').split('#').filter((e) => e);
        check(entries.length === 1, 'the album: ' + entries.join('#'));
        const shown = await picture('/up_article/' + entries[0].slice(0, -1));
        check(landedWell(shown), 'the stored picture: ' + JSON.stringify(shown));
        site.noScriptErrors();
      }
    ],

    [
      'he uploads it as his head photo: it lands made smaller and upright',
      async () => {
        await page.goto(base + '/photoaction.asp');
        await send();
        await site.dialog(/头像已提交，请等待管理员审核/);
        check(
            sql('select smallphoto from zurva_user where userid=2') === 'smallphoto2.jpg0',
            'the head photo does not wait');
        const shown = await picture('/smallphoto/smallphoto2.jpg?' + Date.now());
        check(landedWell(shown), 'the stored head photo: ' + JSON.stringify(shown));
        site.noScriptErrors();
      }
    ],

    [
      'without script the form says what it needs, and so does the answer to its post',
      async () => {
        await page.setJavaScriptEnabled(false);
        try {
          await page.goto(base + '/upload.asp');
          check(
              (await text()).includes('上传照片需要浏览器允许运行脚本'),
              'the form: ' + (await text()).slice(0, 400));
          await send();
          check(
              (await text()).includes('没有收到照片：上传照片需要浏览器允许运行脚本'),
              'the answer: ' + (await text()).slice(0, 400));
        } finally {
          await page.setJavaScriptEnabled(true);
        }
        const entries =
            sql('select photo from zurva_user where userid=2').split('#').filter((e) => e);
        check(entries.length === 1, 'the album: ' + entries.join('#'));
      }
    ],
  ];
});
