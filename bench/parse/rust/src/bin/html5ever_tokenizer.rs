//! html5ever's tokenizer alone: every token of the page into a sink that
//! counts them, no tree. The bytes are read as UTF-8 (lossy, as a caller
//! must before feeding the tokenizer), inside the timed parse.

use html5ever::tendril::StrTendril;
use html5ever::tokenizer::{BufferQueue, Token, TokenSink, TokenSinkResult, Tokenizer};

#[derive(Default)]
struct Counter {
    tokens: u64,
}

impl TokenSink for Counter {
    type Handle = ();
    fn process_token(&mut self, _token: Token, _line: u64) -> TokenSinkResult<()> {
        self.tokens += 1;
        TokenSinkResult::Continue
    }
}

#[derive(Default)]
struct TokenizerOnly {
    tokens: u64,
}

impl parse_runners::PassParser for TokenizerOnly {
    fn parse(&mut self, page: &[u8]) {
        let text = StrTendril::from_slice(&String::from_utf8_lossy(page));
        let mut input = BufferQueue::new();
        input.push_back(text);
        let mut tokenizer = Tokenizer::new(Counter::default(), Default::default());
        let _ = tokenizer.feed(&mut input);
        tokenizer.end();
        self.tokens += tokenizer.sink.tokens;
    }
    fn count(&mut self) -> u64 {
        self.tokens
    }
    fn release(&mut self) {
        self.tokens = 0;
    }
}

fn main() {
    let mut parser = TokenizerOnly::default();
    std::process::exit(parse_runners::run_passes("html5ever-tokenizer", &mut parser));
}
