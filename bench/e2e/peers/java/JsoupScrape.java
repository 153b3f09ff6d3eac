// The scraper's job in Java with jsoup: Jsoup.connect fetches and parses the
// page, getElementsByTag finds the context elements and the targets inside
// each. Output goes through one buffered UTF-8 writer.
//
// The element form follows the scraper's rules: elements open a new line
// unless an ancestor holds text, two spaces per level, " />" for an element
// without children, comments as "<!-- ... -->", and attributes in the order
// of the scraper's attribute table (linear probing over 64 slots, doubled as
// it fills, homed by the low bits of MurmurHash3). Script and style content,
// which jsoup keeps as data, is written as text; a doctype is dropped.
import java.io.BufferedReader;
import java.io.BufferedWriter;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

import org.jsoup.Jsoup;
import org.jsoup.nodes.Attribute;
import org.jsoup.nodes.Comment;
import org.jsoup.nodes.DataNode;
import org.jsoup.nodes.Document;
import org.jsoup.nodes.Element;
import org.jsoup.nodes.Node;
import org.jsoup.nodes.TextNode;

public final class JsoupScrape {
  private static final String[][] DESCRIPTORS = {
    {"alink", "a", "div", "href"},
    {"anotherlin", "a", "div", "href"},
    {"anotherlin", "a", "div", "href"},
    {"anotherlin", "sdfga", "didfgv", "hdsfgref"},
  };

  private static String header(String[] d) {
    return "(name: \"" + d[0] + "\", html_tag: \"" + d[1] + "\", html_context_tag: \"" + d[2]
        + "\", contains_string: \"\", attrs: \"" + d[3] + "\")";
  }

  static int murmur3(byte[] key) {
    final int c1 = 0xcc9e2d51, c2 = 0x1b873593;
    int h = 0;
    int n = key.length, i = 0;
    for (; i + 4 <= n; i += 4) {
      int k = (key[i] & 0xff) | (key[i + 1] & 0xff) << 8 | (key[i + 2] & 0xff) << 16
          | (key[i + 3] & 0xff) << 24;
      k *= c1;
      k = Integer.rotateLeft(k, 15);
      k *= c2;
      h ^= k;
      h = Integer.rotateLeft(h, 13);
      h = h * 5 + 0xe6546b64;
    }
    int k = 0;
    switch (n - i) {
      case 3: k ^= (key[i + 2] & 0xff) << 16; // fall through
      case 2: k ^= (key[i + 1] & 0xff) << 8; // fall through
      case 1:
        k ^= key[i] & 0xff;
        k *= c1;
        k = Integer.rotateLeft(k, 15);
        k *= c2;
        h ^= k;
        break;
      default: break;
    }
    h ^= n;
    h ^= h >>> 16;
    h *= 0x85ebca6b;
    h ^= h >>> 13;
    h *= 0xc2b2ae35;
    h ^= h >>> 16;
    return h;
  }

  /** The attributes in the order the scraper's table visits them. */
  private static List<String[]> slotOrder(Element e) {
    List<String[]> entries = new ArrayList<>();
    List<byte[]> keys = new ArrayList<>();
    int[] slots = new int[64];
    Arrays.fill(slots, -1);
    for (Attribute a : e.attributes()) {
      byte[] key = a.getKey().getBytes(StandardCharsets.UTF_8);
      int mask = slots.length - 1;
      int h = murmur3(key) & mask;
      int found = -1;
      while (slots[h] >= 0) {
        if (Arrays.equals(keys.get(slots[h]), key)) {
          found = slots[h];
          break;
        }
        h = (h + 1) & mask;
      }
      if (found >= 0) {
        entries.get(found)[1] = a.getValue();
        continue;
      }
      int n = entries.size();
      if (slots.length * 2 < n * 3 || slots.length - n < 4) {
        int[] grown = new int[slots.length * 2];
        Arrays.fill(grown, -1);
        for (int index : slots) {
          if (index >= 0) insert(grown, keys.get(index), index);
        }
        slots = grown;
      }
      entries.add(new String[] {a.getKey(), a.getValue()});
      keys.add(key);
      insert(slots, key, n);
    }
    List<String[]> ordered = new ArrayList<>(entries.size());
    for (int index : slots) {
      if (index >= 0) ordered.add(entries.get(index));
    }
    return ordered;
  }

  private static void insert(int[] slots, byte[] key, int index) {
    int mask = slots.length - 1;
    int h = murmur3(key) & mask;
    while (slots[h] >= 0) h = (h + 1) & mask;
    slots[h] = index;
  }

  private static void escaped(StringBuilder out, String s, boolean apostrophe) {
    for (int i = 0; i < s.length(); i++) {
      char c = s.charAt(i);
      switch (c) {
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        case '&': out.append("&amp;"); break;
        case '"': out.append("&quot;"); break;
        case '\'': out.append(apostrophe ? "&apos;" : "'"); break;
        default: out.append(c);
      }
    }
  }

  private static void indent(StringBuilder out, int indent, boolean newLines) {
    if (newLines) out.append('\n');
    for (int i = 0; i < indent; i++) out.append(' ');
  }

  private static boolean isText(Node n) {
    return n instanceof TextNode || n instanceof DataNode;
  }

  private static boolean printed(Node n) {
    return isText(n) || n instanceof Comment || n instanceof Element;
  }

  private static void node(StringBuilder out, Node n, int indent, boolean newLines,
      boolean afterText) {
    if (n instanceof TextNode) {
      escaped(out, ((TextNode) n).getWholeText(), true);
      return;
    }
    if (n instanceof DataNode) {
      escaped(out, ((DataNode) n).getWholeData(), true);
      return;
    }
    if (n instanceof Comment) {
      out.append("<!-- ");
      escaped(out, ((Comment) n).getData(), true);
      out.append(" -->");
      return;
    }
    if (!(n instanceof Element)) return;
    Element e = (Element) n;
    if (indent > 0 && !afterText) indent(out, indent, newLines);
    boolean mixed = false, children = false;
    for (Node c : e.childNodes()) {
      if (printed(c)) children = true;
      if (isText(c)) mixed = true;
    }
    boolean childNewLines = newLines && !mixed;
    out.append('<').append(e.tagName());
    if (e.attributesSize() > 0) {
      for (String[] a : slotOrder(e)) {
        out.append(' ').append(a[0]).append("=\"");
        escaped(out, a[1], false);
        out.append('"');
      }
    }
    if (!children) {
      out.append(" />");
      return;
    }
    int childIndent = mixed ? indent : indent + 2;
    out.append('>');
    boolean prevText = false;
    for (Node c : e.childNodes()) {
      if (!printed(c)) continue;
      node(out, c, childIndent, childNewLines, prevText);
      prevText = isText(c);
    }
    if (!mixed) indent(out, indent, newLines);
    out.append("</").append(e.tagName()).append('>');
  }

  public static void main(String[] args) throws IOException {
    Writer out = new BufferedWriter(
        new OutputStreamWriter(new FileOutputStream(FileDescriptor.out), StandardCharsets.UTF_8),
        1 << 16);
    out.write("URL:\n");
    String url = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8))
        .readLine();
    if (url == null) url = "";
    out.write("given url is: " + url + "\n");
    Document doc;
    try {
      doc = Jsoup.connect(url).maxBodySize(0).timeout(0).get();
    } catch (IOException | IllegalArgumentException error) {
      out.flush();
      System.err.println(error);
      System.exit(1);
      return;
    }
    StringBuilder line = new StringBuilder();
    line.append("(desc: @[");
    for (int i = 0; i < DESCRIPTORS.length; i++) {
      if (i > 0) line.append(", ");
      line.append(header(DESCRIPTORS[i]));
    }
    out.write(line.append("])\n").toString());
    for (int i = 0; i < DESCRIPTORS.length; i++) {
      String[] d = DESCRIPTORS[i];
      out.write("descriptor " + i + " content: " + header(d) + "\n");
      for (Element context : doc.getElementsByTag(d[2])) {
        if (context == doc) continue;
        for (Element target : context.getElementsByTag(d[1])) {
          if (target == context) continue;
          line.setLength(0);
          node(line, target, 0, true, false);
          line.append('\n');
          out.write(line.toString());
          if (target.hasAttr(d[3])) out.write("found key: " + d[3] + "\n");
        }
      }
    }
    out.flush();
  }
}
