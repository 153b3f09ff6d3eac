# Grouped bars of median wall time per page, one bar per pipeline, log scale.
# Called by bench/e2e/harness.py with datafile and outfile set.
set terminal pngcairo size 1100,560 font ",11" noenhanced
set output outfile
set title "End-to-end wall time, median of the runs (lower is better)"
set ylabel "seconds (log scale)"
set logscale y
set format y "%g"
set grid ytics
set style data histogram
set style histogram clustered gap 1.5
set style fill solid 0.85 border -1
set boxwidth 0.9
set key outside right top vertical
set xtics nomirror
set yrange [0.001:*]
plot for [col=2:6] datafile using col:xtic(1) title columnhead(col)
