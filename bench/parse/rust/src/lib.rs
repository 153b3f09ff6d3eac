//! The measuring loop of the html5ever runners: the command line and the
//! report are those of the C++ runners (../../run_passes.h).

use std::time::Instant;

/// One parser: parses pages and holds the results until `release`.
pub trait PassParser {
    /// Parses one page and keeps the result.
    fn parse(&mut self, page: &[u8]);
    /// The nodes (or tokens) of everything kept, counted untimed.
    fn count(&mut self) -> u64;
    /// Releases everything kept.
    fn release(&mut self);
}

fn micros(t: libc::timeval) -> i64 {
    t.tv_sec as i64 * 1_000_000 + t.tv_usec as i64
}

fn usage() -> libc::rusage {
    // SAFETY: getrusage fills the zeroed record it is given.
    unsafe {
        let mut u: libc::rusage = std::mem::zeroed();
        libc::getrusage(libc::RUSAGE_SELF, &mut u);
        u
    }
}

/// The process's resident memory in KiB (/proc/self/statm), or -1.
fn resident_kb() -> i64 {
    let page = unsafe { libc::sysconf(libc::_SC_PAGESIZE) } as i64;
    std::fs::read_to_string("/proc/self/statm")
        .ok()
        .and_then(|s| s.split_whitespace().nth(1).and_then(|v| v.parse::<i64>().ok()))
        .map_or(-1, |pages| pages * page / 1024)
}

/// Reads the command line's files, runs the passes and prints the report;
/// returns the process's exit status.
pub fn run_passes(name: &str, parser: &mut dyn PassParser) -> i32 {
    let mut args: Vec<String> = std::env::args().skip(1).collect();
    let mut passes = 1usize;
    if args.len() >= 2 && args[0] == "--passes" {
        match args[1].parse::<usize>() {
            Ok(n) if n >= 1 => passes = n,
            _ => {
                eprintln!("--passes wants a number of at least 1, not {}", args[1]);
                return 2;
            }
        }
        args.drain(..2);
    }
    if args.is_empty() {
        eprintln!("usage: {} [--passes N] FILE...", name);
        return 2;
    }
    let mut pages = Vec::with_capacity(args.len());
    for path in &args {
        match std::fs::read(path) {
            Ok(data) => pages.push(data),
            Err(e) => {
                eprintln!("{}: {}", path, e);
                return 1;
            }
        }
    }
    let bytes: usize = pages.iter().map(|p| p.len()).sum();

    let mut pass_ns = Vec::with_capacity(passes);
    let (mut before, mut after) = (usage(), usage());
    let (mut rss_before, mut rss_after, mut nodes) = (0i64, 0i64, 0u64);
    for pass in 0..passes {
        if pass == 0 {
            rss_before = resident_kb();
            before = usage();
        }
        let mut total = 0u128;
        for page in &pages {
            let start = Instant::now();
            parser.parse(page);
            total += start.elapsed().as_nanos();
        }
        pass_ns.push(total);
        if pass == 0 {
            after = usage();
            rss_after = resident_kb();
            nodes = parser.count();
        }
        parser.release();
    }

    let times: Vec<String> = pass_ns.iter().map(|t| t.to_string()).collect();
    println!("parser {}\nfiles {}\nbytes {}\npass_ns {}", name, pages.len(), bytes, times.join(" "));
    println!("first_user_us {}", micros(after.ru_utime) - micros(before.ru_utime));
    println!("first_sys_us {}", micros(after.ru_stime) - micros(before.ru_stime));
    println!("first_minflt {}", after.ru_minflt - before.ru_minflt);
    println!("first_majflt {}", after.ru_majflt - before.ru_majflt);
    println!("rss_before_kb {}\nrss_after_kb {}", rss_before, rss_after);
    println!("first_maxrss_kb {}\nnodes {}", after.ru_maxrss, nodes);
    0
}
