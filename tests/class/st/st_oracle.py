"""Statistics of float32 data by numpy, scipy and GDAL, as an oracle.

Each line of the file named by argv[1]: bins, bin minimum, bin width and the
hex of little-endian float32 values (-1e32 and NaN are missing values).
Prints one JSON object a line: count, minimum, maximum, the base (first
valid value), the sums of (x - base) to the first to fourth power, the sum
of the logarithms of the positive values (through scipy's geometric mean),
zeros, positives, the histogram (numpy, edges -inf, m, m + w, ...,
m + (bins - 2) w, inf), the sample variance, the skewness and kurtosis in
the form n s^k with the sample deviation s (scipy's moments rescaled), the
geometric mean, percentiles 5, 25, 50, 75 and 95 (numpy), and GDAL's
population statistics and inner-bin histogram of a MEM dataset.
"""
import json
import sys

import numpy as np
from osgeo import gdal
from scipy import stats

gdal.UseExceptions()

for line in open(sys.argv[1]):
    bins, minimum, width, data = line.split()
    bins, minimum, width = int(bins), float(minimum), float(width)
    x = np.frombuffer(bytes.fromhex(data), dtype="<f4")
    valid = x[np.isfinite(x) & (x != np.float32(-1e32))].astype(np.float64)
    base = valid[0]
    d = valid - base
    positive = valid[valid > 0]
    out = {
        "count": int(valid.size),
        "min": float(valid.min()),
        "max": float(valid.max()),
        "base": float(base),
        "sums": [float(np.sum(d ** k)) for k in (1, 2, 3, 4)],
        "logsum": float(np.log(stats.gmean(positive)) * positive.size),
        "zeros": int(np.sum(valid == 0)),
        "positives": int(positive.size),
        "var": float(np.var(valid, ddof=1)),
        "gmean": float(stats.gmean(positive)),
        "mean": float(np.mean(valid)),
        "sum": [float(np.sum(valid ** k)) for k in (1, 2, 3, 4)],
        "percentiles": [float(p) for p in np.percentile(valid, [5, 25, 50, 75, 95])],
    }
    s = np.std(valid, ddof=1)
    population = np.var(valid)
    out["skew"] = float(stats.skew(valid) * population ** 1.5 / s ** 3) if s > 0 else 0.0
    out["kurt"] = float(stats.kurtosis(valid, fisher=False) * population ** 2 / s ** 4 - 3) if s > 0 else 0.0
    if bins > 0:
        edges = np.concatenate(([-np.inf], minimum + width * np.arange(bins - 1), [np.inf]))
        out["hist"] = [int(c) for c in np.histogram(valid, bins=edges)[0]]
    dataset = gdal.GetDriverByName("MEM").Create("", x.size, 1, 1, gdal.GDT_Float32)
    band = dataset.GetRasterBand(1)
    band.SetNoDataValue(float(np.float32(-1e32)))
    band.WriteRaster(0, 0, x.size, 1, x.tobytes())
    gmin, gmax, gmean, gstd = band.ComputeStatistics(False)
    out["gdal"] = [gmin, gmax, gmean, gstd]
    if bins > 2:
        top = minimum + width * (bins - 2)
        out["gdalhist"] = band.GetHistogram(minimum, top, bins - 2, include_out_of_range=False, approx_ok=False)
    print(json.dumps(out))
