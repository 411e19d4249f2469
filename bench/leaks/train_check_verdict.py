#!/usr/bin/python3
"""Trains the check's verdict network (names/check_verdict.h) on the clusters `orvane check` weighs.

Every file of the training check corpora (check_corpus.py over make_corpus.py --tuning with seeds
other than the tuning and held-out ones) is checked with ORVANE_CHECK_DUMP, which writes each
cluster's box and features (names/cluster_features.h). A cluster is a name when its box overlaps
the box of a letter that is readable in that frame (half or more of its pixels unpainted, the
manifest's `readable_letters`); every other cluster is no name. The network is fitted to those
(training/feature_net_fit.py, fixed seed), and its threshold chosen on the TUNING check corpus by
the frames the check flags with it: a frame is flagged when one of its clusters passes the rule by
hand and its logit reaches the threshold. Chosen is the threshold, at most --ceiling, with the
largest share of the frames with a readable name flagged less the share of the clean ones; the
held-out corpus is for reporting only (measure_check.py). The net goes to training/out/check_verdict.json and the generated source
to names/check_verdict_weights.cpp; the figures are printed and kept in the source's comment.

The features must come from an orvane built with the features the network is for; the logits the
dump gives are those of the weights that orvane was built with, and are not used here.
"""
import argparse
import concurrent.futures as cf
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import leaks_common as lc  # noqa: E402

sys.path.insert(0, os.path.join(lc.REPO, "training"))
import dump_feature_net  # noqa: E402
import feature_net_fit  # noqa: E402
import feature_net_int as fni  # noqa: E402

VERSION = "train_check_verdict 2"
FOUND_NOTHING, FOUND = 0, 3
SEED = 0
HIDDEN = (24, 12)
EPOCHS = 150
# Torch's threads in the fitting: fixed, not --jobs, so that the weights repeat whatever the jobs.
FIT_THREADS = 3
# Pixels a cluster's box may miss a readable letter's box by and still lie on it: the network's
# name pixels stop a pixel or two short of a letter's thin ends.
LETTER_REACH = 2
# What a cluster of a frame with a readable name weighs in the fitting when it lies on no readable
# letter, against 1 for a cluster of a clean frame.
BESIDE_A_NAME_WEIGHT = 0.2
# The recordings draw outline fonts only; names in the pixel font the command's verdict tests draw
# (tests/cli/name_check_test.cpp: visible, larger, half covered, scaled to two thirds) get logits
# of 660000 and more from the network trained here, which over the tuning corpus a threshold of
# 1500000 would serve best. The threshold stays below them, with a margin.
CEILING = 500000


def dump_of(orvane, path, tsv, report):
    """The clusters of one file: frame numbers, boxes [N, 4], whether the rule by hand passes each,
    features [N, F], and the features' names."""
    env = dict(os.environ, ORVANE_CHECK_DUMP=tsv)
    env.pop("ORVANE_CHECK_RULE", None)
    r = subprocess.run([orvane, "check", path, "-y", "--quiet", "--json", report], capture_output=True, text=True,
                       env=env)
    if r.returncode not in (FOUND_NOTHING, FOUND):
        raise SystemExit("train_check_verdict: `%s check %s` failed (exit %d): %s" %
                         (orvane, path, r.returncode, (r.stderr or r.stdout).strip()))
    with open(tsv, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
    if header[:8] != ["frame", "x0", "y0", "x1", "y1", "suspect", "by_rule", "logit"]:
        raise SystemExit("train_check_verdict: %s is no cluster dump" % tsv)
    rows = np.loadtxt(tsv, dtype=np.int64, delimiter="\t", skiprows=1, ndmin=2)
    if rows.size == 0:
        rows = np.zeros((0, len(header)), dtype=np.int64)
    return rows[:, 0], rows[:, 1:5], rows[:, 6] == 1, rows[:, 8:], header[8:]


def overlaps(box, letters, reach=LETTER_REACH):
    x0, y0, x1, y1 = box
    return any(x0 <= lx1 + reach and lx0 - reach <= x1 and y0 <= ly1 + reach and ly0 - reach <= y1
               for lx0, ly0, lx1, ly1 in letters)


class Corpus:
    """Every weighed cluster of a check corpus: its frame over the corpus, features, label (when the
    manifest gives readable letters), and each frame's truth and kind of file."""

    def __init__(self, orvane, folder, jobs, need_letters, cache=None):
        if cache and os.path.exists(cache) and os.path.getmtime(cache) > max(
                os.path.getmtime(orvane), os.path.getmtime(os.path.join(folder, "manifest.json"))):
            with np.load(cache) as z:
                self.frame, self.features, self.truth, self.kinds = z["frame"], z["features"], z["truth"], z["kinds"]
                self.by_rule = z["by_rule"]
                self.labels = z["labels"] if need_letters else None
                self.names = [str(n) for n in z["names"]]
            return
        with open(os.path.join(folder, "manifest.json"), encoding="utf-8") as f:
            manifest = json.load(f)
        files = manifest["files"]
        if need_letters and any("readable_letters" not in e for e in files):
            raise SystemExit("train_check_verdict: %s gives no readable letters; build it again with "
                             "check_corpus.py --force" % folder)
        frame, features, labels, truth, kinds, by_rule = [], [], [], [], [], []
        with tempfile.TemporaryDirectory(prefix="check-verdict-") as tmp, cf.ThreadPoolExecutor(jobs) as pool:
            futures = [pool.submit(dump_of, orvane, os.path.join(folder, "files", e["file"]),
                                   os.path.join(tmp, "d%d.tsv" % i), os.path.join(tmp, "r%d.json" % i))
                       for i, e in enumerate(files)]
            for entry, fut in zip(files, futures):
                t, boxes, rule, x, self.names = fut.result()
                by_rule.append(rule)
                base = len(truth)
                letters = entry.get("readable_letters")
                for n in range(len(t)):
                    if letters is not None:
                        labels.append(overlaps(boxes[n], letters[int(t[n])]))
                frame.append(base + t)
                features.append(x)
                truth += entry["readable"]
                kinds += [entry.get("file_kind", "as masked")] * len(entry["readable"])
        self.frame = np.concatenate(frame)
        self.features = np.concatenate(features)
        self.by_rule = np.concatenate(by_rule)
        self.labels = np.array(labels, dtype=bool) if need_letters else None
        self.truth = np.array(truth, dtype=bool)
        self.kinds = np.array(kinds)
        if cache:
            np.savez(cache, frame=self.frame, features=self.features, truth=self.truth, kinds=self.kinds,
                     by_rule=self.by_rule,
                     labels=self.labels if need_letters else np.zeros(0, bool), names=np.array(self.names))

    def flagged(self, logits, threshold, after_rule=True):
        """Per frame, whether one of its clusters reaches the threshold (and passes the rule by hand:
        the check's verdict)."""
        out = np.zeros(len(self.truth), dtype=bool)
        out[self.frame[(logits >= threshold) & (self.by_rule | (not after_rule))]] = True
        return out

    def strongest(self, logits):
        """Per frame, its clusters' highest logit (INT64_MIN for a frame without clusters)."""
        out = np.full(len(self.truth), np.iinfo(np.int64).min, dtype=np.int64)
        np.maximum.at(out, self.frame, logits)
        return out


def cluster_weights(c):
    """What each cluster of a training corpus weighs in the fitting. The check is judged by frames:
    a frame with a readable name needs one cluster on it flagged, so the clusters on readable
    letters of a frame share one frame's weight, and a frame of a whole visible name counts no more
    than one with a single letter left; a clean frame is spoiled by any one of its clusters, so
    each weighs in full. Clusters of frames with a readable name that lie on none count less:
    flagging them flags a frame that is rightly flagged. Each class weighs as much as the other."""
    y, frame = c.labels, c.frame
    on_letters = np.bincount(frame[y], minlength=len(c.truth))
    w = np.ones(len(y))
    w[y] = 1.0 / on_letters[frame[y]]
    w[~y & c.truth[frame]] = BESIDE_A_NAME_WEIGHT
    w[y] *= 0.5 / max(w[y].sum(), 1e-12)
    w[~y] *= 0.5 / max(w[~y].sum(), 1e-12)
    return w


def shares(flagged, truth):
    pos, neg = max(1, int(truth.sum())), max(1, int((~truth).sum()))
    return int((flagged & truth).sum()) / pos, int((flagged & ~truth).sum()) / neg


def choose_threshold(corpus, logits, ceiling):
    """The threshold at most `ceiling` at which the check (the rule by hand, then the network) flags
    the largest share of the frames with a readable name less the share of the clean ones."""
    passing = np.unique(logits[corpus.by_rule & (logits <= ceiling)])
    candidates = np.concatenate([passing, [ceiling]]) if len(passing) else np.array([ceiling])
    best, best_gain = int(candidates[0]), -2.0
    for t in candidates[:: max(1, len(candidates) // 2000)].tolist() + [ceiling]:
        found, clean = shares(corpus.flagged(logits, t), corpus.truth)
        if found - clean > best_gain:
            best, best_gain = int(t), found - clean
    return best


def table(corpus, flagged, title):
    lines = ["%s" % title, "| files | readable flagged | clean flagged |", "|---|---|---|"]
    groups = [("all", np.ones(len(corpus.truth), dtype=bool))]
    groups += [("kind: " + k, corpus.kinds == k) for k in sorted(set(corpus.kinds))]
    for label, sel in groups:
        t, f = corpus.truth[sel], flagged[sel]
        p, n = int(t.sum()), int((~t).sum())
        lines.append("| %s | %s | %s |" % (
            label, "%.1f%% (%d of %d)" % (100 * (f & t).sum() / p, (f & t).sum(), p) if p else "-",
            "%.1f%% (%d of %d)" % (100 * (f & ~t).sum() / n, (f & ~t).sum(), n) if n else "-"))
    return "\n".join(lines)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--orvane", required=True, help="the orvane binary whose check dumps the clusters")
    p.add_argument("--train", action="append", required=True,
                   help="a training check corpus folder (check_corpus.py); may repeat")
    p.add_argument("--tuning", default=os.path.join(lc.REPO, "build", "leaks", "tuning", "check"),
                   help="the tuning check corpus, on which the threshold is chosen")
    p.add_argument("--ceiling", type=int, default=CEILING,
                   help="the highest threshold that may be chosen (%d: what keeps the command's pixel-font test "
                   "names)" % CEILING)
    p.add_argument("--json", default=os.path.join(lc.REPO, "training", "out", "check_verdict.json"))
    p.add_argument("--source", default=os.path.join(lc.REPO, "names", "check_verdict_weights.cpp"))
    p.add_argument("--jobs", type=int, default=3)
    p.add_argument("--cache", help="keep each corpus's clusters in this folder, read again while newer than orvane "
                   "and the corpus's manifest")
    a = p.parse_args(argv)
    if not (os.path.isfile(a.orvane) and os.access(a.orvane, os.X_OK)):
        p.error("--orvane: %s is not an executable file" % a.orvane)
    def cache(folder):
        return os.path.join(a.cache, folder.strip("/").replace("/", "_") + ".npz") if a.cache else None

    if a.cache:
        os.makedirs(a.cache, exist_ok=True)
    train = [Corpus(a.orvane, folder, a.jobs, True, cache(folder)) for folder in a.train]
    X = np.concatenate([c.features for c in train])
    y = np.concatenate([c.labels for c in train])
    names = train[0].names
    weight = np.concatenate([cluster_weights(c) for c in train])
    weight *= len(y) / weight.sum()
    print("train_check_verdict: %d clusters, %d on readable letters, %d features" % (len(y), int(y.sum()), X.shape[1]))
    net = feature_net_fit.fit(X, y, weight=weight, hidden=HIDDEN, seed=SEED, epochs=EPOCHS, version=VERSION,
                              feature_names=names, threads=FIT_THREADS)
    train_logits = fni.logits(net, X)
    tuning = Corpus(a.orvane, a.tuning, a.jobs, False, cache(a.tuning))
    logits = fni.logits(net, tuning.features)
    net["threshold"] = choose_threshold(tuning, logits, a.ceiling)
    flagged = tuning.flagged(logits, net["threshold"])
    found, clean = shares(flagged, tuning.truth)
    rule_found, rule_clean = shares(tuning.flagged(logits, np.iinfo(np.int64).min), tuning.truth)
    cluster_hit = float(((train_logits >= net["threshold"]) == y).mean())
    net["figures"] = ("Trained on %d clusters (%d on readable letters) of %s; training clusters judged right: %.1f%%. "
                      "On the tuning check corpus, after the rule by hand (which alone flags %.1f%% of the frames "
                      "with a readable name and %.1f%% of the clean ones): %.1f%% and %.1f%%." % (
                          len(y), int(y.sum()), ", ".join(os.path.relpath(t, lc.REPO) for t in a.train),
                          100 * cluster_hit, 100 * rule_found, 100 * rule_clean, 100 * found, 100 * clean))
    print(net["figures"])
    print(table(tuning, flagged, "tuning check corpus %s, threshold %d:" % (a.tuning, net["threshold"])))
    os.makedirs(os.path.dirname(a.json), exist_ok=True)
    fni.save(net, a.json)
    text = dump_feature_net.source(net, os.path.relpath(a.json, lc.REPO), "kCheckVerdictWeights",
                                   "names/check_verdict.h")
    with open(a.source, "w", encoding="utf-8") as f:
        f.write(text)
    print("train_check_verdict: %s and %s written" % (a.json, a.source))
    return 0


if __name__ == "__main__":
    sys.exit(main())
