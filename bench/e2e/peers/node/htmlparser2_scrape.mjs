// The scraper's job in Node with htmlparser2: fetch() gets the page,
// parseDocument builds a domhandler tree, and a walk of the tree finds the
// elements. Output goes out in 64 KiB writes.
import { parseDocument } from "htmlparser2";

import { DESCRIPTORS, header, listLine, start, writeFound } from "./textform.mjs";

// Appends the elements below node named name, in document order.
function findAll(node, name, found) {
  for (const c of node.children) {
    if (c.type !== "tag" && c.type !== "script" && c.type !== "style") continue;
    if (c.name === name) found.push(c);
    findAll(c, name, found);
  }
  return found;
}

const [out, body] = await start();
const root = parseDocument(body);
out.write(listLine() + "\n");
DESCRIPTORS.forEach((d, i) => {
  out.write(`descriptor ${i} content: ${header(d)}\n`);
  for (const context of findAll(root, d[2], [])) {
    for (const target of findAll(context, d[1], [])) writeFound(out, target, d[3]);
  }
});
out.flush();
