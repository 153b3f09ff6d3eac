# Grouped bars of median wall time per page, one bar per pipeline, log scale.
# Called by bench/e2e/harness.py with datafile, outfile and columns (the last
# column of the data) set.
set terminal pngcairo size 1300,600 font ",11" noenhanced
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
# Two more colours than the default eight, so no two bars share one.
set linetype 9 lc rgb "#8c564b"
set linetype 10 lc rgb "#7f7f7f"
plot for [col=2:columns] datafile using col:xtic(1) title columnhead(col)
