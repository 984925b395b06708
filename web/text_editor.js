// The page's text editor: the stream shown, read through a game's table
// file as its strings, edited in place and put back.
//
// The work is the text layer's, in the tools worker (game_text.mjs over
// vokt_text.h): the dump is the very script `quorvane text dump` writes (txt
// or PO), and putting the text back encodes the whole script as
// `quorvane text encode --into` does, then hands the block to the page's
// one insert path (insertFile), so that the pack mode, the room and the fit
// rule are the insert panel's. The list shows the script in pieces, one a
// string, each a text box; joined again they are the script, so the line
// and column of a refusal are the script's, and the editor points at the
// string and line they fall in.
//
// The page's build puts this file before page.js in one script; page.js
// calls textEditor.setup() once and textEditor.streamShown(info) whenever
// the stream shown changes. The body's data-text attribute says where the
// editor is ("shown", "refused", "inserted"), for tests to wait on; each
// job also counts in data-done.
'use strict';

/* global $, tools, state, offsetText, insertFile, jobDone, download */

const textEditor = (() => {
  const editor = {
    table: null,      // Uint8Array: the table file's bytes
    tableName: '',
    offset: null,     // the stream whose strings are listed
    format: 'txt',    // of the script listed
    pointers: null,   // the pointer table the list was dumped with
    block: null,      // the stream's unpacked bytes the list came from
    inserting: false, // whether the stream shown next is the one just put back
    edited: false,    // whether the boxes hold typing not yet put back
  };

  function tell(text, kind = 'note') {
    $('text-message').textContent = text;
    $('text-message').dataset.kind = kind;
  }
  function mark(name) {
    document.body.dataset.text = name;
  }

  // The pointer table the fields give, with its text for the script's
  // header ("0,8,le16"), or null for none; throws a sentence for a bad field.
  function pointerSettings() {
    const count = $('text-count').value.trim();
    if (count === '') return null;
    const hex = (id, what) => {
      const t = $(id).value.trim().replace(/^(0x|\$)/i, '');
      if (!/^[0-9a-f]{1,12}$/i.test(t)) throw new Error(`${what} "${$(id).value}" is not a hexadecimal offset`);
      return parseInt(t, 16);
    };
    if (!/^[0-9]{1,10}$/.test(count) || Number(count) > 0xFFFFFFFF) {
      throw new Error(`the pointer count "${count}" is not a whole number from 0 to 4294967295`);
    }
    const at = hex('text-at', 'the pointer table\'s place');
    const base = hex('text-base', 'the pointers\' base');
    const format = $('text-pointer-format').value;
    const text = [$('text-at').value.trim(), count, format].join(',') + (base ? `,${$('text-base').value.trim()}` : '');
    return { at, count: Number(count), format, base, text };
  }

  // The script in pieces: its head, then one piece a string. A txt string
  // starts at its "#STRING" line, a PO entry after a blank line.
  function pieces(script, format) {
    return format === 'po' ? script.split(/(?<=\n\n)/) : script.split(/(?=^#STRING )/m);
  }
  // The pieces joined into the script again; each ends with a new line, so
  // that a box whose last line end was deleted does not run into the next.
  function script() {
    const all = [$('text-head').textContent, ...[...$('text-strings').querySelectorAll('textarea')].map((t) => t.value)];
    return all.map((p, i) => (i < all.length - 1 && !p.endsWith('\n') ? `${p}\n` : p)).join('');
  }

  function drawList(text) {
    const [head, ...strings] = pieces(text, editor.format);
    $('text-head').textContent = head;
    $('text-head').hidden = false;
    $('text-strings').replaceChildren(...strings.map((piece, n) => {
      const li = document.createElement('li');
      const label = document.createElement('label');
      const box = document.createElement('textarea');
      box.id = `text-string-${n}`;
      box.value = piece;
      box.rows = Math.min(12, piece.split('\n').length);
      box.spellcheck = false;
      label.htmlFor = box.id;
      label.textContent = (piece.match(/^#STRING .*$/m) ?? piece.match(/^msgctxt .*$/m) ?? [`string ${n}`])[0];
      li.append(label, box);
      return li;
    }));
    $('text-insert').disabled = false;
    $('text-download').disabled = false;
    editor.edited = false;
  }

  async function show() {
    if (!editor.table) {
      tell('Choose the game\'s table file first.', 'error');
      return;
    }
    const info = currentStream();
    if (!info) return;
    let pointers;
    try {
      pointers = pointerSettings();
    } catch (e) {
      tell(`Nothing shown: ${e.message}.`, 'error');
      mark('refused');
      jobDone();
      return;
    }
    const format = $('text-format').value;
    const header = { image: state.name, offset: offsetText(info.offset), table: editor.tableName,
      ...(pointers ? { pointers: pointers.text } : {}) };
    try {
      const { script: text } = await tools.call('textDump', { table: editor.table, block: info.plain, format, pointers, header });
      Object.assign(editor, { offset: info.offset, format, pointers, block: info.plain });
      drawList(text);
      const count = $('text-strings').children.length;
      tell(`${count} ${count === 1 ? 'string' : 'strings'} of the stream at ${offsetText(info.offset)}, read with ` +
           `"${editor.tableName}".`, 'done');
      mark('shown');
    } catch (e) {
      tell(`The strings cannot be shown: ${e.message}`, 'error');
      mark('refused');
    } finally {
      jobDone();
    }
  }

  // Where a problem's line falls: the string's box and its line there.
  function locate(line) {
    let first = $('text-head').textContent.split('\n').length;  // the first line of the next piece
    for (const box of $('text-strings').querySelectorAll('textarea')) {
      const lines = box.value.replace(/\n$/, '').split('\n').length;
      if (line < first + lines) return { box, line: line - first + 1 };
      first += lines;
    }
    return null;
  }

  async function putBack() {
    if (editor.offset === null || !currentStream() || currentStream().offset !== editor.offset) return;
    try {
      const { block } = await tools.call('textEncode', { table: editor.table, script: script(), format: editor.format,
        pointers: editor.pointers, old: editor.block });
      editor.inserting = true;
      mark('encoded');
      const [stem] = state.name.split(/\.(?=[^.]*$)/);
      // insertFile words its outcome in the insert panel ('done' or 'error'),
      // or, when it does not start, in the page's status line.
      $('insert-message').textContent = '';
      $('insert-message').dataset.kind = '';
      await insertFile(new File([block], `${stem}.${offsetText(editor.offset).slice(2)}.text.bin`));
      editor.inserting = false;
      const outcome = $('insert-message').textContent || $('status').textContent;
      if ($('insert-message').dataset.kind === 'done') {
        editor.edited = false;
        tell(`The text is encoded (${block.length} bytes) and put back: ${outcome}`, 'done');
        mark('inserted');
      } else {
        tell(`The text is encoded (${block.length} bytes), but not put back: ${outcome}`, 'error');
        mark('refused');
      }
    } catch (e) {
      editor.inserting = false;
      const p = e.problems?.[0];
      const at = p && p.line > 0 ? locate(p.line) : null;
      if (at) {
        const where = at.box.labels[0].textContent;
        tell(`Nothing was put back: line ${p.line}, column ${p.column} (${where}, its line ${at.line}): ${p.message}`, 'error');
        const lines = at.box.value.split('\n');
        const start = lines.slice(0, at.line - 1).reduce((n, l) => n + l.length + 1, 0) + Math.max(0, p.column - 1);
        at.box.focus();
        at.box.setSelectionRange(start, start + 1);
      } else {
        tell(`Nothing was put back: ${e.message}`, 'error');
      }
      mark('refused');
      jobDone();
    }
  }

  function currentStream() {
    const info = editor.shownInfo;
    if (!info) tell('Show a stream first.', 'error');
    return info;
  }

  async function loadTable(file) {
    if (!file) return;
    editor.table = new Uint8Array(await file.arrayBuffer());
    editor.tableName = file.name || 'table.tbl';
    $('text-table-name').textContent = editor.tableName;
    tell(`Table "${editor.tableName}" chosen: show the strings.`);
    mark('table');
    jobDone();
  }

  return {
    setup() {
      $('text-table').addEventListener('change', (e) => {
        loadTable(e.target.files[0]);
        e.target.value = '';
      });
      $('text-show').addEventListener('click', show);
      $('text-insert').addEventListener('click', putBack);
      $('text-strings').addEventListener('input', () => { editor.edited = true; });
      $('text-download').addEventListener('click', () => {
        const [stem] = state.name.split(/\.(?=[^.]*$)/);
        download(new Blob([script()]), `${stem}.${offsetText(editor.offset).slice(2)}.${editor.format}`);
      });
    },
    // A table file dropped on the editor is its table, not an edited stream.
    tableDropped: loadTable,
    // Whether the boxes hold typing not yet put back (the page's guard on
    // closing the tab asks about it too).
    typing: () => editor.edited,
    // The stream shown changed (info null: none). The list stays for the
    // stream it was read from; after putting the text back it is read again
    // from the new stream, as the game will read it.
    streamShown(info) {
      editor.shownInfo = info;
      if (info && editor.inserting && info.offset === editor.offset) {
        editor.block = info.plain;
        return;
      }
      if (info && info.offset === editor.offset) {
        $('text-insert').disabled = false;
        return;
      }
      // Typing not yet put back is kept for its own stream, never cleared
      // by showing another: it goes back when that stream is shown again,
      // and the script can be downloaded meanwhile.
      if (editor.edited && editor.offset !== null) {
        $('text-insert').disabled = true;
        tell(`The strings edited for the stream at ${offsetText(editor.offset)} are kept, not put back: show ` +
             'that stream again to put them back, or download the script.');
        mark('kept');
        return;
      }
      if (!info || info.offset !== editor.offset) {
        editor.offset = null;
        $('text-head').hidden = true;
        $('text-strings').replaceChildren();
        $('text-insert').disabled = true;
        $('text-download').disabled = true;
        tell('');
        delete document.body.dataset.text;
      }
    },
  };
})();
