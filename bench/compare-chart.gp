# Chart of bench/compare: compressed/original ratio against speed, one panel per chosen input and direction
# (compression on the left, decompression on the right), speed on a log scale; vrel's programs in one
# colour, the peers in another, each point labelled with its program.
# Called with -e "load 'SETTINGS'; outfile='...'", SETTINGS setting datafile and names (the inputs). The
# data file holds, per input, four blocks in this order: vrel compression, peers compression, vrel
# decompression, peers decompression; each row a quoted label, MB/s and ratio.
n = words(names)
set terminal pngcairo size 1500,(430 * n + 60) font "sans,10"
set output outfile
set datafile missing "NaN"
set logscale x
set format x "%g"
set grid xtics ytics mxtics
set key off
set xlabel "MB/s of uncompressed data (log scale; further right is faster)"
set ylabel "compressed / original (lower is smaller)"
set offsets graph 0.05, graph 0.25, graph 0.1, graph 0.1
set multiplot layout n,2 title "vrel and common compressors: size against speed, per input"
do for [i=1:n] {
  do for [d=0:1] {
    set title sprintf("%s: %s", word(names, i), d == 0 ? "compression" : "decompression")
    b = (i - 1) * 4 + d * 2
    plot datafile index b using 2:3 with points pt 7 ps 1.4 lc rgb "#c0392b", \
         datafile index b using 2:3:1 with labels offset char 0.8,0.5 left tc rgb "#c0392b" font ",9" noenhanced, \
         datafile index (b + 1) using 2:3 with points pt 6 ps 1.1 lc rgb "#2c3e50", \
         datafile index (b + 1) using 2:3:1 with labels offset char 0.8,-0.5 left tc rgb "#2c3e50" font ",8" noenhanced
  }
}
unset multiplot
