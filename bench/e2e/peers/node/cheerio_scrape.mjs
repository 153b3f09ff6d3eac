// The scraper's job in Node with cheerio: fetch() gets the page,
// cheerio.load parses it (parse5 beneath), and find() selects the context
// elements and the targets inside each. Output goes out in 64 KiB writes.
import * as cheerio from "cheerio";

import { DESCRIPTORS, Output, header, listLine, readAddress, writeFound } from "./textform.mjs";

const out = new Output();
const url = readAddress(out);
let body;
try {
  body = await (await fetch(url)).text();
} catch (error) {
  out.flush();
  console.error(String(error.cause ?? error));
  process.exit(1);
}
const $ = cheerio.load(body);
out.write(listLine() + "\n");
DESCRIPTORS.forEach((d, i) => {
  out.write(`descriptor ${i} content: ${header(d)}\n`);
  $(d[2]).each((_, context) => {
    $(context).find(d[1]).each((_, target) => writeFound(out, target, d[3]));
  });
});
out.flush();
