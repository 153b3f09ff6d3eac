//! html5ever's tree builder into markup5ever_rcdom's RcDom, the page given
//! as bytes and decoded as UTF-8 by html5ever's own driver.

use html5ever::parse_document;
use html5ever::tendril::{ByteTendril, TendrilSink};
use markup5ever_rcdom::{Handle, RcDom};

#[derive(Default)]
struct Rcdom {
    doms: Vec<RcDom>,
}

fn count_nodes(root: &Handle) -> u64 {
    let mut nodes = 0u64;
    let mut open = vec![root.clone()];
    while let Some(node) = open.pop() {
        nodes += 1;
        open.extend(node.children.borrow().iter().cloned());
    }
    nodes
}

impl parse_runners::PassParser for Rcdom {
    fn parse(&mut self, page: &[u8]) {
        let dom = parse_document(RcDom::default(), Default::default())
            .from_utf8()
            .one(ByteTendril::from_slice(page));
        self.doms.push(dom);
    }
    fn count(&mut self) -> u64 {
        self.doms.iter().map(|dom| count_nodes(&dom.document)).sum()
    }
    fn release(&mut self) {
        self.doms.clear();
    }
}

fn main() {
    let mut parser = Rcdom::default();
    std::process::exit(parse_runners::run_passes("html5ever-rcdom", &mut parser));
}
