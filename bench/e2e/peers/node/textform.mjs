// What the scraper writes, for a tree of domhandler nodes (as htmlparser2
// and cheerio build them): the prompt and address lines, the descriptor
// list, and per descriptor its header line and every found element in the
// scraper's indented markup form, with its "found key: " line.
//
// The element form follows the scraper's rules: elements open a new line
// unless an ancestor holds text, two spaces per level, " />" for an element
// without children, comments as "<!-- ... -->", and attributes in the order
// of the scraper's attribute table (linear probing over 64 slots, doubled as
// it fills, homed by the low bits of MurmurHash3). Directives (a doctype) are
// dropped; everything else is written as the parser made it.
import fs from "node:fs";

export const DESCRIPTORS = [
  ["alink", "a", "div", "href"],
  ["anotherlin", "a", "div", "href"],
  ["anotherlin", "a", "div", "href"],
  ["anotherlin", "sdfga", "didfgv", "hdsfgref"],
];

export function header([name, tag, context, attr]) {
  return `(name: "${name}", html_tag: "${tag}", html_context_tag: "${context}", ` +
    `contains_string: "", attrs: "${attr}")`;
}

export function listLine() {
  return "(desc: @[" + DESCRIPTORS.map(header).join(", ") + "])";
}

// Standard output in 64 KiB writes.
export class Output {
  constructor() {
    this.parts = [];
    this.size = 0;
  }
  write(text) {
    this.parts.push(text);
    this.size += text.length;
    if (this.size >= 1 << 16) this.flush();
  }
  flush() {
    if (this.parts.length) fs.writeSync(1, this.parts.join(""));
    this.parts = [];
    this.size = 0;
  }
}

// Prints the prompt, reads one line from standard input (LF or CR LF
// removed) and echoes it.
export function readAddress(out) {
  out.write("URL:\n");
  let line = fs.readFileSync(0, "utf8");
  const end = line.indexOf("\n");
  if (end >= 0) line = line.slice(0, end);
  if (line.endsWith("\r")) line = line.slice(0, -1);
  out.write("given url is: " + line + "\n");
  return line;
}

// Prompts for the address and fetches it: the output and the page text. A
// failed fetch or a status other than 2xx ends the run.
export async function start() {
  const out = new Output();
  const url = readAddress(out);
  try {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
    return [out, await response.text()];
  } catch (error) {
    out.flush();
    console.error(String(error.cause ?? error));
    process.exit(1);
  }
}

function murmur3(key) {
  const bytes = Buffer.from(key, "utf8");
  const c1 = 0xcc9e2d51, c2 = 0x1b873593;
  const n = bytes.length;
  let h = 0, i = 0, k;
  for (; i + 4 <= n; i += 4) {
    k = bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (bytes[i + 3] << 24);
    k = Math.imul(k, c1);
    k = (k << 15) | (k >>> 17);
    k = Math.imul(k, c2);
    h ^= k;
    h = (h << 13) | (h >>> 19);
    h = (Math.imul(h, 5) + 0xe6546b64) | 0;
  }
  k = 0;
  switch (n - i) {
    case 3: k ^= bytes[i + 2] << 16; // falls through
    case 2: k ^= bytes[i + 1] << 8; // falls through
    case 1:
      k ^= bytes[i];
      k = Math.imul(k, c1);
      k = (k << 15) | (k >>> 17);
      k = Math.imul(k, c2);
      h ^= k;
  }
  h ^= n;
  h ^= h >>> 16;
  h = Math.imul(h, 0x85ebca6b);
  h ^= h >>> 13;
  h = Math.imul(h, 0xc2b2ae35);
  h ^= h >>> 16;
  return h >>> 0;
}

function insert(slots, key, index) {
  const mask = slots.length - 1;
  let h = murmur3(key) & mask;
  while (slots[h] >= 0) h = (h + 1) & mask;
  slots[h] = index;
}

// The attributes in the order the scraper's table visits them.
function slotOrder(attribs) {
  const entries = [];
  let slots = new Int32Array(64).fill(-1);
  for (const key of Object.keys(attribs)) {
    const mask = slots.length - 1;
    let h = murmur3(key) & mask, found = -1;
    while (slots[h] >= 0) {
      if (entries[slots[h]][0] === key) {
        found = slots[h];
        break;
      }
      h = (h + 1) & mask;
    }
    if (found >= 0) {
      entries[found][1] = attribs[key];
      continue;
    }
    const n = entries.length;
    if (slots.length * 2 < n * 3 || slots.length - n < 4) {
      const grown = new Int32Array(slots.length * 2).fill(-1);
      for (const index of slots) if (index >= 0) insert(grown, entries[index][0], index);
      slots = grown;
    }
    entries.push([key, attribs[key]]);
    insert(slots, key, n);
  }
  const ordered = [];
  for (const index of slots) if (index >= 0) ordered.push(entries[index]);
  return ordered;
}

const TEXT_ESCAPES = { "<": "&lt;", ">": "&gt;", "&": "&amp;", '"': "&quot;", "'": "&apos;" };
const ATTR_ESCAPES = { "<": "&lt;", ">": "&gt;", "&": "&amp;", '"': "&quot;" };

function escapedText(s) {
  return s.replace(/[<>&"']/g, (c) => TEXT_ESCAPES[c]);
}

function escapedAttr(s) {
  return s.replace(/[<>&"]/g, (c) => ATTR_ESCAPES[c]);
}

function isElement(n) {
  return n.type === "tag" || n.type === "script" || n.type === "style";
}

function printed(n) {
  return n.type === "text" || n.type === "comment" || isElement(n);
}

function addIndent(parts, indent, newLines) {
  parts.push((newLines ? "\n" : "") + " ".repeat(Math.max(indent, 0)));
}

function addNode(parts, n, indent, newLines, afterText) {
  if (n.type === "text") {
    parts.push(escapedText(n.data));
    return;
  }
  if (n.type === "comment") {
    parts.push("<!-- " + escapedText(n.data) + " -->");
    return;
  }
  if (!isElement(n)) return;
  if (indent > 0 && !afterText) addIndent(parts, indent, newLines);
  let mixed = false, children = false;
  for (const c of n.children) {
    if (printed(c)) children = true;
    if (c.type === "text") mixed = true;
  }
  const childNewLines = newLines && !mixed;
  let open = "<" + n.name;
  for (const [key, value] of slotOrder(n.attribs)) open += " " + key + '="' + escapedAttr(value) + '"';
  if (!children) {
    parts.push(open + " />");
    return;
  }
  parts.push(open + ">");
  const childIndent = mixed ? indent : indent + 2;
  let prevText = false;
  for (const c of n.children) {
    if (!printed(c)) continue;
    addNode(parts, c, childIndent, childNewLines, prevText);
    prevText = c.type === "text";
  }
  if (!mixed) addIndent(parts, indent, newLines);
  parts.push("</" + n.name + ">");
}

// The line of one found element, and its "found key: " line when it
// carries the attribute.
export function writeFound(out, element, attr) {
  const parts = [];
  addNode(parts, element, 0, true, false);
  parts.push("\n");
  if (Object.prototype.hasOwnProperty.call(element.attribs, attr)) {
    parts.push("found key: " + attr + "\n");
  }
  out.write(parts.join(""));
}
