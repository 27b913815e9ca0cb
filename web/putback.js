// The put-back of one image: the edited files that replace the cut's and
// the patches that stand in for them, and what is made of them in the
// worker, as on the command line in the folder of the cut: the patched
// image (d88cut --put) and the zip of patches (d88cut --make-patches).
(function (page) {
  'use strict';

  const { call, element, save, lines, bytes, patchFor, plainReason, facts } = page;

  function blockLength(image, name) {
    const cut = image.files.find((f) => f.name === name);
    if (cut) return cut.bytes.length;
    const planned = facts.plan.get(name);
    return planned ? planned.length : undefined;
  }

  // A patch of a block needs under 50 KB (the tool refuses one larger, in
  // its own words); files far larger are not read into the page at all.
  const patchReadLimit = 1 << 20;
  const zipReadLimit = 64 << 20;

  // The patches in a zip: found and other as readPatches gives them, and
  // the entries far too large for a patch in `large`, left unread.
  async function readZip(picked, found, other, large, tooLarge) {
    let entries = {};
    const unread = [];
    try {
      entries = fflate.unzipSync(new Uint8Array(await picked.arrayBuffer()), {
        filter: (entry) => {
          if (entry.originalSize <= patchReadLimit) return true;
          unread.push(entry);
          return false;
        },
      });
    } catch (error) {
      other.push(picked.name + ' (not a zip that can be read)');
      return;
    }
    for (const entry of unread) large.push(tooLarge(picked.name + ': ' + entry.name, entry.originalSize));
    for (const [path, data] of Object.entries(entries)) {
      const name = path.split('/').pop();
      if (name && patchFor(name)) found.push({ name, bytes: data, from: picked.name });
      else if (name) other.push(picked.name + ': ' + path);
    }
  }

  // The patches in the files given, zips opened: [{ name, bytes, from }],
  // the names of what is no patch, and of what is far too large for one.
  async function readPatches(fileList) {
    const found = [];
    const other = [];
    const large = [];
    const tooLarge = (name, size) => name + ' (' + bytes(size) + ')';
    for (const picked of fileList) {
      if (patchFor(picked.name)) {
        if (picked.size > patchReadLimit) large.push(tooLarge(picked.name, picked.size));
        else found.push({ name: picked.name, bytes: new Uint8Array(await picked.arrayBuffer()), from: picked.name });
      } else if (/\.zip$/i.test(picked.name)) {
        if (picked.size > zipReadLimit) large.push(tooLarge(picked.name, picked.size));
        else await readZip(picked, found, other, large, tooLarge);
      } else {
        other.push(picked.name);
      }
    }
    return { found, other, large };
  }

  // The panel's elements: its heading and explanation, the list of edited
  // files, the two buttons, the progress bar, the put-back's lines and the
  // panel's own status line.
  function buildPanel(back) {
    const { image } = back;
    const panel = element('div', { class: 'put-back' });
    const heading = element('h3', { text: 'Put edited files back', tabindex: '-1' });
    const list = element('ul', { class: 'replacements' });
    const make = element('button', { type: 'button', class: 'make', text: 'Make the patched image', disabled: '' });
    const makePatches = element('button', { type: 'button', class: 'make-patches secondary',
                                            text: 'Download patches', disabled: '' });
    const bar = element('progress', { class: 'put-progress', hidden: '', 'aria-label': 'Making the patched image' });
    // Every line the put-back prints, whole: wrapped, and as tall as it is.
    const log = element('pre', { class: 'put-log', hidden: '', tabindex: '0',
                                 'aria-label': 'The lines of the put-back into ' + image.name });
    log.style.whiteSpace = 'pre-wrap';
    log.style.overflowWrap = 'anywhere';
    log.style.maxHeight = 'none';
    const message = element('p', { class: 'put-message', role: 'status' });
    panel.append(heading,
      element('p', { class: 'hint', text: 'Replace any file of the table with an edited one (its Replace button, or ' +
        'drop files named as the plan\u2019s files on this image), then make the patched image: a copy of ' +
        image.name + ' with your files put back where they came from, checked as d88cut --put checks it. ' +
        'The original image is never changed. \u201cDownload patches\u201d gives a zip of a patch for each ' +
        'edited file (NAME.bps, as d88cut --make-patches makes them), which goes back into any dump whose ' +
        'block reads the same: drop such patches, or their zip, on an image\u2019s results to apply them.' }));
    if (!facts.pieces) {
      panel.append(element('p', { class: 'notice put-cannot', text: 'This browser cannot hold a patched copy of ' +
        image.name + ' (it cannot make one file of pieces of the image), so the page makes none. Put the files ' +
        'back with d88cut --put ' + image.name + ' NEWIMAGE, run in the folder of the cut files.' }));
    }
    panel.append(list, element('p', { class: 'put-actions' }, make, ' ', makePatches), bar, log, message);
    Object.assign(back, { panel, heading, list, make, makePatches, bar, log, message });
  }

  // The list of edited files and patches, each with its Remove, and the
  // buttons enabled for what there is to make.
  function refresh(back) {
    const { list, replacements, patches, make, makePatches, message, heading } = back;
    list.replaceChildren();
    const entries = [...replacements].map(([name, r]) => ({ name, r, drop: () => replacements.delete(name) }))
      .concat([...patches].map(([name, r]) => ({ name, r, drop: () => patches.delete(name) })));
    for (const { name, r, drop } of entries) {
      const remove = element('button', { type: 'button', class: 'secondary', text: 'Remove',
                                         'aria-label': 'Remove the replacement of ' + name });
      remove.addEventListener('click', () => {
        const at = [...list.querySelectorAll('button')].indexOf(remove);
        drop();
        refresh(back);
        message.textContent = name + ' is no longer ' + (patchFor(name) ? 'applied.' : 'replaced.');
        // The focus stays in the list, on the next Remove, else on the heading.
        const left = list.querySelectorAll('button');
        if (left.length > 0) left[Math.min(at, left.length - 1)].focus();
        else heading.focus();
      });
      const from = r.from === name ? '' : ' (from ' + r.from + ')';
      list.append(element('li', {}, name + ': ' + bytes(r.bytes.length) + from + ' ', remove));
    }
    if (replacements.size + patches.size === 0 || !facts.pieces) make.setAttribute('disabled', '');
    else make.removeAttribute('disabled');
    if (replacements.size === 0) makePatches.setAttribute('disabled', '');
    else makePatches.removeAttribute('disabled');
  }

  // Takes an edited file for the block `name`, when it is as long as the
  // block; says why not otherwise. Returns what it says.
  async function replace(back, name, picked) {
    const length = blockLength(back.image, name);
    if (length !== undefined && picked.size !== length) {
      return name + ' is not replaced: ' + (picked.name === name ? 'the file' : picked.name) + ' is ' +
             bytes(picked.size) + ', but the block ' + name + ' holds ' + bytes(length) + '.';
    }
    back.replacements.set(name, { bytes: new Uint8Array(await picked.arrayBuffer()), from: picked.name });
    refresh(back);
    return name + ' will be replaced by ' + picked.name + '.';
  }

  // The folder a command runs in: every file of the cut, the edited ones
  // in their place, as in the folder of a cut on the command line. With
  // patches, NAME.bps stands in for a NAME that was not replaced.
  function folderFiles(back, withPatches) {
    const files = new Map(back.image.files.map((f) => [f.name, f.bytes]));
    for (const [name, replacement] of back.replacements) files.set(name, replacement.bytes);
    if (withPatches) {
      for (const [name, patch] of back.patches) {
        if (!back.replacements.has(patchFor(name))) files.delete(patchFor(name));
        files.set(name, patch.bytes);
      }
    }
    return Array.from(files, ([name, data]) => ({ name, bytes: data.slice().buffer }));
  }

  function showLines(back, printed) {
    const text = lines(printed).map((line) => line.text).join('\n');
    back.log.textContent = text;
    back.log.hidden = text === '';
  }

  function keepFocus(button) {
    if (!button.disabled && (document.activeElement === document.body || document.activeElement === button)) {
      button.focus({ preventScroll: true });
    }
  }

  // The put-back: its lines, and the patched image offered (and saved at
  // once when `saveNow`).
  async function makeImage(back, saveNow) {
    const { image, file, make, log, bar, message } = back;
    make.setAttribute('disabled', '');
    log.hidden = true;
    bar.hidden = false;
    bar.removeAttribute('value');
    bar.max = Math.max(1, file.size);
    message.textContent = 'Making the patched image\u2026';
    try {
      const result = await call({ op: 'put', file, files: folderFiles(back, true) }, (lineCount, progress) => {
        bar.value = progress.done;
        message.textContent = 'Making the patched image\u2026 ' +
                              Math.floor((100 * progress.done) / Math.max(1, file.size)) + '%';
      });
      showLines(back, result.log);
      if (result.status === 0 && result.image) {
        const name = image.folder + '-patched.d88';
        const made = result.image;
        message.replaceChildren('The patched image is made: ' + name + ', ' + bytes(made.size) + '. ');
        const again = element('button', { type: 'button', class: 'download-patched', text: 'Download ' + name });
        again.addEventListener('click', () => save(name, made));
        message.append(again);
        if (saveNow) save(name, made);
      } else {
        message.textContent = 'Nothing was made: d88cut refused, for the reason above.';
      }
    } catch (error) {
      message.textContent = 'Nothing was made: ' + image.name + ' could not be read again: ' + plainReason(error);
    }
    bar.hidden = true;
    refresh(back);
    keepFocus(make);
  }

  // The patches of the edited files, in one zip saved at once and offered.
  async function makePatchZip(back) {
    const { image, file, makePatches, log, message } = back;
    makePatches.setAttribute('disabled', '');
    log.hidden = true;
    message.textContent = 'Making the patches\u2026';
    try {
      const result = await call({ op: 'patches', file, files: folderFiles(back, false) });
      showLines(back, result.log);
      if (result.status !== 0) {
        message.textContent = 'Nothing was made: d88cut refused, for the reason above.';
      } else if (result.patches.length === 0) {
        message.textContent = 'No patch was made: every file matches its block in ' + image.name + '.';
      } else {
        const name = image.folder + '-patches.zip';
        const entries = {};
        for (const patch of result.patches) entries[patch.name] = new Uint8Array(patch.bytes);
        const zip = fflate.zipSync(entries, { level: 6 });
        message.replaceChildren('The patches are made: ' + name + ', with ' +
                                result.patches.map((patch) => patch.name).join(', ') + '. ');
        const again = element('button', { type: 'button', class: 'download-patches', text: 'Download ' + name });
        again.addEventListener('click', () => save(name, zip, 'application/zip'));
        message.append(again);
        save(name, zip, 'application/zip');
      }
    } catch (error) {
      message.textContent = 'Nothing was made: ' + image.name + ' could not be read again: ' + plainReason(error);
    }
    refresh(back);
    keepFocus(makePatches);
  }

  // Patches (NAME.bps, or a zip of them) are applied at once, as d88cut
  // --put applies them, and the patched image is offered.
  async function takePatches(back, found, other, large) {
    const said = [];
    let taken = 0;
    for (const patch of found) {
      if (back.planNames.includes(patchFor(patch.name))) {
        back.patches.set(patch.name, patch);
        taken++;
      } else {
        other.push(patch.from === patch.name ? patch.name : patch.from + ': ' + patch.name);
      }
    }
    refresh(back);
    if (other.length > 0) said.push('Not patches of this image\u2019s plan, left out: ' + other.join(', ') + '.');
    if (large.length > 0) {
      said.push('Far larger than any patch of a block, left out unread: ' + large.join(', ') + '.');
    }
    if (taken > 0 && facts.pieces) await makeImage(back, false);
    if (said.length > 0) back.message.prepend(said.join(' ') + ' ');
  }

  // Dropped files named as the plan's files replace those files, patches
  // are applied; images dropped here are cut as if dropped on the drop
  // zone.
  async function takeDropped(back, fileList) {
    const unknown = [];
    const images = [];
    const replaced = [];
    const packed = [];
    for (const picked of fileList) {
      if (back.planNames.includes(picked.name)) replaced.push(replace(back, picked.name, picked));
      else if (/\.d(88|77)$/i.test(picked.name)) images.push(picked);
      else if (patchFor(picked.name) || /\.zip$/i.test(picked.name)) packed.push(picked);
      else unknown.push(picked.name);
    }
    if (images.length > 0) page.take(images);
    const said = await Promise.all(replaced);
    if (unknown.length > 0) said.push('Not files of this image\u2019s plan, left out: ' + unknown.join(', ') + '.');
    if (said.length > 0) back.message.textContent = said.join(' ');
    if (packed.length > 0) {
      const { found, other, large } = await readPatches(packed);
      await takePatches(back, found, other, large);
    }
  }

  // The put-back of an image whose cut wrote `image.files`: its panel, and
  // what takes an edited file for one block (`replace`) and files dropped
  // on the image's results (`takeDropped`).
  function putBackPanel(image, file, planNames) {
    const back = { image, file, planNames, replacements: new Map(), patches: new Map() };
    buildPanel(back);
    back.make.addEventListener('click', () => makeImage(back, true));
    back.makePatches.addEventListener('click', () => makePatchZip(back));
    const takeOne = async (name, picked) => {
      back.message.textContent = await replace(back, name, picked);
      return back.message.textContent;
    };
    const dropped = (fileList) => takeDropped(back, fileList);
    page.putBacks.push({ image, planNames, panel: back.panel, take: takeOne, takeDropped: dropped });
    return { panel: back.panel, replace: takeOne, takeDropped: dropped };
  }

  page.putBackPanel = putBackPanel;
}(window.d88cutPage));
