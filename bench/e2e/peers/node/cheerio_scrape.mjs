// The scraper's job in Node with cheerio: fetch() gets the page,
// cheerio.load parses it (parse5 beneath), and find() selects the context
// elements and the targets inside each. Output goes out in 64 KiB writes.
import * as cheerio from "cheerio";

import { DESCRIPTORS, header, listLine, start, writeFound } from "./textform.mjs";

const [out, body] = await start();
const $ = cheerio.load(body);
out.write(listLine() + "\n");
DESCRIPTORS.forEach((d, i) => {
  out.write(`descriptor ${i} content: ${header(d)}\n`);
  $(d[2]).each((_, context) => {
    $(context).find(d[1]).each((_, target) => writeFound(out, target, d[3]));
  });
});
out.flush();
