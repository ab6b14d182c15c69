# Chart of bench/compare: compression and decompression speed per program, one bar per input, log scale.
# Called with -e "load 'SETTINGS'; outfile='...'", SETTINGS setting cfile, dfile (data files), names (the
# inputs, one bar each), ymin (lower end of the axis) and nvc, nvd (how many leading rows are vrel's, shaded).
# Each data file has one row per program: its quoted label, then one MB/s figure per input (NaN = none).
set terminal pngcairo size 1400,1000 font "sans,11"
set output outfile
set datafile missing "NaN"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set logscale y
set format y "%g"
set grid ytics mytics
set ytics nomirror
set xtics nomirror rotate by 30 right
set key outside right top vertical Left reverse noenhanced
set yrange [ymin:*]
set ylabel "MB/s of uncompressed data (log scale)"
n = words(names)
set multiplot layout 2,1 title "vrel and common compressors: speed per program and input (higher is better)"
set title "Compression"
if (nvc > 0) { set object 1 rect from -0.5, graph 0 to nvc - 0.5, graph 1 behind fc rgb "#e8e8e8" fs solid noborder }
plot for [i=1:n] cfile using (column(i+1)):xtic(1) title word(names, i)
set title "Decompression (vrel -d restores vrel -c's container)"
unset object 1
if (nvd > 0) { set object 1 rect from -0.5, graph 0 to nvd - 0.5, graph 1 behind fc rgb "#e8e8e8" fs solid noborder }
plot for [i=1:n] dfile using (column(i+1)):xtic(1) title word(names, i)
unset multiplot
