// The put-back of one image: the edited files that replace the cut's and
// the patches that stand in for them, and what is made of them in the
// worker, as on the command line in the folder of the cut: the patched
// image (d88cut --put) and the zip of patches (d88cut --make-patches).
// Where the user acts, the page answers: a replaced file's row of the
// table says what was taken (with Undo), and a bar at the bottom of the
// window holds what to do next while edited files wait.
'use strict';

// The room's own names stay inside this block.
{
  const page = window.d88cutPage;

  const { call, element, save, lines, bytes, grouped, patchFor, unrenamed, plainReason, facts } = page;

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

  // A file a browser renamed on download ("MA002 (1)", "MA002(1)") is
  // taken for the plan's file it was, when it is as long as that block:
  // the plan's name, or null.
  function planName(name, size, planNames, lengthOf) {
    if (planNames.includes(name)) return name;
    const was = unrenamed(name);
    return was !== name && planNames.includes(was) && lengthOf(was) === size ? was : null;
  }

  // The words for a file taken for a block: its name when it was another,
  // its size, and how many of its bytes differ from the file cut.
  function yourFile(back, name, r) {
    const cut = back.image.files.find((f) => f.name === name);
    let differ = '';
    if (cut && cut.bytes.length === r.bytes.length) {
      let n = 0;
      for (let i = 0; i < r.bytes.length; i++) if (r.bytes[i] !== cut.bytes[i]) n++;
      differ = n === 0 ? ', the same as the file cut' : ', ' + grouped(n) + (n === 1 ? ' byte differs' : ' bytes differ');
    }
    return 'Your file' + (r.from === name ? '' : ' \u201c' + r.from + '\u201d') + ', ' + bytes(r.bytes.length) + differ;
  }

  // The panel's elements: its heading and explanation, the list of edited
  // files, the buttons, the progress bar, the plain words of a refusal,
  // the put-back's lines and the panel's own status line.
  function buildPanel(back) {
    const { image } = back;
    const panel = element('div', { class: 'put-back' });
    const heading = element('h3', { text: 'Put edited files back', tabindex: '-1' });
    const list = element('ul', { class: 'replacements' });
    const make = element('button', { type: 'button', class: 'make', text: 'Make the patched image', disabled: '' });
    const makePatches = element('button', { type: 'button', class: 'make-patches secondary',
                                            text: 'Download patches', disabled: '' });
    const apply = element('button', { type: 'button', class: 'apply-patches secondary', text: 'Apply patches\u2026',
                                      'aria-label': 'Apply patches to ' + image.name + ' (.bps files, or a .zip of them)' });
    const bar = element('progress', { class: 'put-progress', hidden: '', 'aria-label': 'Making the patched image' });
    const plain = element('p', { class: 'put-plain', hidden: '' });
    // Every line the put-back prints, whole: wrapped, and as tall as it is.
    const log = element('pre', { class: 'put-log', hidden: '', tabindex: '0',
                                 'aria-label': 'The lines of the put-back into ' + image.name });
    log.style.whiteSpace = 'pre-wrap';
    log.style.overflowWrap = 'anywhere';
    log.style.maxHeight = 'none';
    const message = element('p', { class: 'put-message', role: 'status' });
    panel.append(heading, element('p', { class: 'hint', text: 'Replace any file of the table with your edited one ' +
      '(its Replace\u2026 button, or drop the file on this image), then make the patched image: a copy of ' +
      image.name + ' with your files put back where they came from, checked before it is saved. ' + image.name +
      ' itself is never changed. \u201cDownload patches\u201d gives a zip of small patch files, one for each ' +
      'edited file (NAME.bps), which put the same edits into any copy of this image whose blocks read the ' +
      'same: open them with \u201cApply patches\u2026\u201d, or drop them on an image\u2019s results.' }));
    if (!facts.pieces) {
      panel.append(element('p', { class: 'notice put-cannot', text: 'This browser cannot hold a patched copy of ' +
        image.name + ' (it cannot make one file of pieces of the image), so the page makes none. Put the files ' +
        'back with d88cut --put ' + image.name + ' NEWIMAGE, run in the folder of the cut files.' }));
    }
    const chooser = element('input', { type: 'file', class: 'patch-pick', accept: '.bps,.zip', multiple: '',
                                       hidden: '' });
    panel.append(list, element('p', { class: 'put-actions' }, make, ' ', makePatches, ' ', apply), chooser, bar, plain,
                 log, message);
    Object.assign(back, { panel, heading, list, make, makePatches, apply, chooser, bar, plain, log, message });
  }

  // The bar at the bottom of the window while edited files wait: what
  // waits, the two things to do with it, and what became of the last.
  function buildBar(back) {
    const words = element('span', { class: 'pending-words' });
    const make = element('button', { type: 'button', class: 'bar-make', text: 'Make the patched image' });
    const patches = element('button', { type: 'button', class: 'bar-patches secondary', text: 'Download patches' });
    const note = element('span', { class: 'pending-note', role: 'status' });
    const root = element('div', { class: 'pending-bar', role: 'region', hidden: '',
                                  'aria-label': 'Edited files of ' + back.image.name }, words, ' ', make, ' ', patches,
                         ' ', note);
    make.addEventListener('click', () => makeImage(back, true, make));
    patches.addEventListener('click', () => makePatchZip(back, patches));
    back.pending = { root, words, make, patches, note };
  }

  function setDisabled(button, off) {
    if (off) button.setAttribute('disabled', ''); else button.removeAttribute('disabled');
  }

  // The list of edited files and patches, each with its Remove; the
  // buttons enabled for what there is to make; the rows' answers and the
  // bar.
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
    setDisabled(make, replacements.size + patches.size === 0 || !facts.pieces);
    setDisabled(makePatches, replacements.size === 0);
    setDisabled(back.pending.make, make.disabled);
    setDisabled(back.pending.patches, makePatches.disabled);
    refreshRows(back);
    refreshBar(back);
  }

  // The row of the table of a block whose file was written, and the row
  // of its answer just after it (made when `make`).
  function answerRow(back, name, make) {
    const section = back.panel.parentElement;
    const row = section && section.querySelector('tr.fate-written[data-block="' + name + '"]');
    if (!row) return null;
    let answer = row.nextElementSibling && row.nextElementSibling.classList.contains('answer')
      ? row.nextElementSibling : null;
    if (!answer && make) {
      const words = element('span', { class: 'answer-words' });
      const undo = element('button', { type: 'button', class: 'undo secondary', text: 'Undo',
                                       'aria-label': 'Undo the replacement of ' + name });
      undo.addEventListener('click', () => undoReplacement(back, name, row));
      answer = element('tr', { class: 'answer', 'data-answer': name },
                       element('td', { colspan: '6', class: 'answer-cell' }, words, ' ', undo));
      row.after(answer);
    }
    return answer;
  }

  // What each row says of the file the user gave for it: the file taken,
  // and a file refused, which names the file still in use.
  function refreshRows(back) {
    const names = new Set([...back.replacements.keys(), ...back.refused.keys()]);
    for (const row of back.panel.parentElement ? back.panel.parentElement.querySelectorAll('tr.answer') : []) {
      if (!names.has(row.dataset.answer)) row.remove();
    }
    for (const name of names) {
      const answer = answerRow(back, name, true);
      if (!answer) continue;
      const r = back.replacements.get(name);
      const said = [];
      if (r) said.push(yourFile(back, name, r) + '.');
      if (back.refused.has(name)) said.push(back.refused.get(name));
      answer.querySelector('.answer-words').textContent = said.join(' ');
      answer.querySelector('.undo').hidden = !r;
      // A file refused is not drawn in the colour of one taken.
      answer.classList.toggle('refused', back.refused.has(name));
    }
  }

  const shownBars = new Set();

  // The bar is shown while files wait, after the answer of the row last
  // acted on (so that it is a Tab or two from there), else at the end of
  // the image's results; one bar at a time, the latest acted on.
  function refreshBar(back) {
    const { root, words } = back.pending;
    const files = back.replacements.size;
    const patches = back.patches.size;
    const waiting = files + patches > 0;
    if (!waiting) {
      root.hidden = true;
      shownBars.delete(root);
    } else {
      words.textContent = [files ? page.count(files, 'file', 'files') + ' replaced' : '',
                           patches ? page.count(patches, 'patch', 'patches') + ' added' : '']
        .filter(Boolean).join(', ') + ' in ' + back.image.name + ':';
      const section = back.panel.parentElement;
      const answers = section ? section.querySelectorAll('tr.answer') : [];
      const answer = (back.lastActed && answerRow(back, back.lastActed, false)) || answers[answers.length - 1];
      const home = answer ? answer.querySelector('.answer-cell') : section;
      if (home && root.parentElement !== home) home.append(root);
      for (const other of shownBars) if (other !== root) other.hidden = true;
      shownBars.clear();
      shownBars.add(root);
      root.hidden = false;
    }
    document.body.classList.toggle('has-pending-bar', [...shownBars].some((b) => !b.hidden && b.isConnected));
  }

  // Undo in a row: the cut's own file is back in place, the focus on the
  // row's Replace….
  function undoReplacement(back, name, row) {
    back.replacements.delete(name);
    back.refused.delete(name);
    back.lastActed = name;
    refresh(back);
    back.message.textContent = name + ' is no longer replaced.';
    back.pending.note.textContent = '';
    const replace = row.querySelector('button.replace');
    if (replace) replace.focus();
  }

  // Takes an edited file for the block `name`, when it is as long as the
  // block; says why not otherwise, and which file stays in use. Returns
  // what it says.
  async function replace(back, name, picked) {
    const length = blockLength(back.image, name);
    back.lastActed = name;
    if (length !== undefined && picked.size !== length) {
      const earlier = back.replacements.has(name);
      const why = (picked.name === name ? 'the file' : picked.name) + ' (' + bytes(picked.size) + ') is not the ' +
                  'size of ' + name + '\u2019s block (' + bytes(length) + ')';
      back.refused.set(name, earlier ? 'Not taken: ' + why + '; your earlier file stays in use.'
                                     : 'Not taken: ' + why + '.');
      refresh(back);
      showAnswer(back, name);
      return earlier ? name + ' keeps your earlier file; ' + why + '.' : name + ' is not replaced: ' + why + '.';
    }
    const taken = { bytes: new Uint8Array(await picked.arrayBuffer()), from: picked.name };
    back.replacements.set(name, taken);
    back.refused.delete(name);
    back.pending.note.textContent = '';
    refresh(back);
    showAnswer(back, name);
    return name + ': ' + sentenceStart(yourFile(back, name, taken)) + '; it goes back in its block\u2019s place ' +
           'when you make the patched image.';
  }

  // The row's answer brought into view, above the bar (its scroll margin).
  function showAnswer(back, name) {
    const answer = answerRow(back, name, false);
    if (answer) answer.scrollIntoView({ block: 'nearest' });
  }

  function sentenceStart(text) { return text.charAt(0).toLowerCase() + text.slice(1); }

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

  // The tool's lines; and before them, when it refused a patch, what that
  // means in plain words.
  function showLines(back, printed, refused) {
    const text = lines(printed).map((line) => line.text).join('\n');
    back.log.textContent = text;
    back.log.hidden = text === '';
    const plain = refused ? plainRefusal(text) : '';
    back.plain.textContent = plain;
    back.plain.hidden = plain === '';
    if (plain) back.plain.setAttribute('role', 'alert'); else back.plain.removeAttribute('role');
    return plain;
  }

  // The tool's refusal of a patch, in plain words: made for another dump's
  // block, damaged, cut short, or no patch at all. The tool's own words,
  // with the checksums, follow in the log.
  function plainRefusal(text) {
    const said = [];
    for (const line of text.split('\n')) {
      const m = /^(.+)\.bps: (.*)$/.exec(line);
      if (!m) continue;
      const [, name, why] = m;
      if (/^made for /.test(why)) {
        said.push('This patch was made for a different ' + name + ': the ' + name + ' of this dump is not the one ' +
                  'the patch was made from.');
      } else if (/^truncated/.test(why)) {
        said.push(name + '.bps is incomplete: the file ends before the patch does, as a download cut short would. ' +
                  'Get the patch again.');
      } else if (/^(damaged|holds a number|an action)/.test(why)) {
        said.push(name + '.bps is damaged: its bytes are not the ones it was made with. Get the patch again.');
      } else if (/^not a BPS patch/.test(why)) {
        said.push(name + '.bps is not a patch: it does not start as a patch does.');
      } else if (/^makes a file of/.test(why)) {
        said.push(name + '.bps makes a file of another size than ' + name + '\u2019s block.');
      } else if (/more than any patch/.test(why)) {
        said.push(name + '.bps is far larger than any patch of a block.');
      }
    }
    return said.join(' ');
  }

  function keepFocus(button) {
    if (!button.disabled && (document.activeElement === document.body || document.activeElement === button)) {
      button.focus({ preventScroll: true });
    }
  }

  // True, with the words said, when no file given changes a byte of the
  // image: nothing is to be made.
  function nothingToMake(back) {
    if (back.patches.size > 0) return false;
    for (const [name, r] of back.replacements) {
      const cut = back.image.files.find((f) => f.name === name);
      if (!cut || cut.bytes.length !== r.bytes.length || cut.bytes.some((b, i) => b !== r.bytes[i])) return false;
    }
    const words = 'Nothing was made: ' + (back.replacements.size === 1 ? 'your file is' : 'your files are') +
                  ' the same as the file' + (back.replacements.size === 1 ? '' : 's') + ' cut from ' +
                  back.image.name + ', so the patched image would be ' + back.image.name + ' itself.';
    back.message.textContent = words;
    back.pending.note.textContent = words;
    return true;
  }

  // The put-back run in the worker: its result, or null once the page has
  // said that the image could not be read again.
  async function runPut(back) {
    const { file, bar, message } = back;
    bar.hidden = false;
    bar.removeAttribute('value');
    bar.max = Math.max(1, file.size);
    message.textContent = 'Making the patched image\u2026';
    try {
      return await call({ op: 'put', file, files: folderFiles(back, true) }, (lineCount, progress) => {
        bar.value = progress.done;
        message.textContent = 'Making the patched image\u2026 ' +
                              Math.floor((100 * progress.done) / Math.max(1, file.size)) + '%';
      });
    } catch (error) {
      const words = 'Nothing was made: ' + back.image.name + ' could not be read again: ' + plainReason(error);
      message.textContent = words;
      back.pending.note.textContent = words;
      return null;
    } finally {
      bar.hidden = true;
    }
  }

  // The put-back: its lines, and the patched image saved and offered
  // again; made from edited files or from patches alike.
  async function makeImage(back, saveNow, actor) {
    const { image, make, log, message } = back;
    setDisabled(make, true);
    setDisabled(back.pending.make, true);
    log.hidden = true;
    back.plain.hidden = true;
    if (!nothingToMake(back)) {
      const result = await runPut(back);
      if (result) {
        const refused = !(result.status === 0 && result.image);
        const plain = showLines(back, result.log, refused);
        if (!refused) {
          const name = image.folder + '-patched.d88';
          const made = result.image;
          message.replaceChildren('The patched image is made: ' + name + ', ' + bytes(made.size) + '. ');
          const again = element('button', { type: 'button', class: 'download-patched', text: 'Download ' + name });
          again.addEventListener('click', () => save(name, made));
          message.append(again);
          back.pending.note.textContent = 'Made and saved: ' + name + '.';
          if (saveNow) save(name, made);
        } else {
          message.textContent = 'Nothing was made: d88cut refused, for the reason above.';
          back.pending.note.textContent = 'Nothing was made: ' + (plain || 'd88cut refused.') +
                                          ' The reason is under \u201cPut edited files back\u201d.';
        }
      }
    }
    refresh(back);
    keepFocus(actor || make);
  }

  // The patches of the edited files, in one zip saved at once and offered.
  async function makePatchZip(back, actor) {
    const { image, file, makePatches, log, message } = back;
    setDisabled(makePatches, true);
    setDisabled(back.pending.patches, true);
    log.hidden = true;
    back.plain.hidden = true;
    message.textContent = 'Making the patches\u2026';
    try {
      const result = await call({ op: 'patches', file, files: folderFiles(back, false) });
      showLines(back, result.log, false);
      if (result.status !== 0) {
        message.textContent = 'Nothing was made: d88cut refused, for the reason above.';
        back.pending.note.textContent = 'No patch was made: d88cut refused; the reason is under \u201cPut edited ' +
                                        'files back\u201d.';
      } else if (result.patches.length === 0) {
        message.textContent = 'No patch was made: every file matches its block in ' + image.name + '.';
        back.pending.note.textContent = message.textContent;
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
        back.pending.note.textContent = 'Made and saved: ' + name + '.';
      }
    } catch (error) {
      message.textContent = 'Nothing was made: ' + image.name + ' could not be read again: ' + plainReason(error);
      back.pending.note.textContent = message.textContent;
    }
    refresh(back);
    keepFocus(actor || makePatches);
  }

  // Patches (NAME.bps, or a zip of them) are applied at once, as d88cut
  // --put applies them, and the patched image is saved and offered, as
  // Make does.
  async function takePatches(back, found, other, large) {
    const said = [];
    let taken = 0;
    for (const given of found) {
      // A patch a browser renamed ("MA002 (1).bps") goes in under its own name.
      const block = unrenamed(patchFor(given.name));
      const patch = block === patchFor(given.name) ? given : { name: block + '.bps', bytes: given.bytes,
        from: given.from === given.name ? given.name : given.from + ': ' + given.name };
      if (back.planNames.includes(block)) {
        back.patches.set(patch.name, patch);
        back.lastActed = block;
        taken++;
      } else {
        other.push(given.from === given.name ? given.name : given.from + ': ' + given.name);
      }
    }
    refresh(back);
    if (other.length > 0) said.push('Not patches of this image\u2019s plan, left out: ' + other.join(', ') + '.');
    if (large.length > 0) {
      said.push('Far larger than any patch of a block, left out unread: ' + large.join(', ') + '.');
    }
    if (taken > 0 && facts.pieces) await makeImage(back, true);
    else if (taken === 0) back.message.textContent = '';
    if (said.length > 0) back.message.prepend(said.join(' ') + ' ');
  }

  // Dropped files named as the plan's files (or so renamed by a browser)
  // replace those files, patches are applied; images dropped here are cut
  // as if dropped on the drop zone.
  async function takeDropped(back, fileList) {
    const unknown = [];
    const images = [];
    const replaced = [];
    const packed = [];
    const lengthOf = (name) => blockLength(back.image, name);
    for (const picked of fileList) {
      const name = planName(picked.name, picked.size, back.planNames, lengthOf);
      if (name) replaced.push(replace(back, name, picked));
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

  // The put-back of an image whose cut wrote `image.files`: its panel and
  // its bar, and what takes an edited file for one block (`replace`) and
  // files dropped on the image's results (`takeDropped`).
  function putBackPanel(image, file, planNames) {
    const back = { image, file, planNames,
                   replacements: new Map(),  // name -> { bytes, from: the chosen file's name }
                   patches: new Map(),       // NAME.bps -> { bytes, from }
                   refused: new Map(),       // name -> what the row says of the file last refused
                   lastActed: null };
    buildPanel(back);
    buildBar(back);
    back.make.addEventListener('click', () => makeImage(back, true));
    back.makePatches.addEventListener('click', () => makePatchZip(back));
    back.apply.addEventListener('click', () => back.chooser.click());
    const takeOne = async (name, picked) => {
      back.message.textContent = await replace(back, name, picked);
      return back.message.textContent;
    };
    const dropped = (fileList) => takeDropped(back, fileList);
    back.chooser.addEventListener('change', () => {
      const chosen = Array.from(back.chooser.files);
      back.chooser.value = '';
      if (chosen.length > 0) dropped(chosen);
    });
    page.putBacks.push({ image, planNames, panel: back.panel, take: takeOne, takeDropped: dropped });
    return { panel: back.panel, replace: takeOne, takeDropped: dropped };
  }

  page.putBackPanel = putBackPanel;
  page.planName = planName;
}
