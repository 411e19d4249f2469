// The page around the filter's WebAssembly: opening pictures and videos, the nine settings, the
// three views with zoom and panning, the smallest covering tolerances of a clicked name, and the
// leak check over a video. Every pixel decision is the module's; this script moves pixels and
// draws. Nothing is sent anywhere: files are read through blob: addresses of this page.
"use strict";

const TEXTS = {
  ja: {
    tagline: "録画フレームで9つの設定を調整し、書き出した動画に名前が残っていないか確かめます。このページは何も送信しません。",
    open: "画像・動画を開く", drop: "またはここにドロップ (PNG, JPEG, BMP, ブラウザーで再生できる動画)",
    settings: "設定 (AviUtl のトラックバー)", settings_line: "設定値 (AviUtl の順、コピー・貼り付け可)",
    copy: "コピー", copied: "コピーしました", reset: "既定値に戻す",
    view: "表示", view_original: "元の画像", view_masked: "マスク後", view_found: "検出結果",
    detect: "検出 (--detect)", detect_auto: "auto", detect_exact: "exact (プラグインと同じ)",
    detect_subsampled: "subsampled (学習済みの検出器)",
    detect_used_planes: "{layout} のフレーム: subsampled detection", detect_used_rgb: "RGB から: subsampled detection",
    detect_used_exact: "exact detection",
    zoom: "拡大", fit: "全体",
    cover: "名前を覆う最小の許容値", cover_hint: "画像の名前をクリックすると、完全に覆われる最小の許容値を求めます。",
    cover_working: "計算中…", cover_none: "ここに名前らしい文字は見つかりません (チェックの検出器による)。",
    cover_result: "枠 {box} の名前:", cover_luma: "許容明度 {v} (許容色差はそのまま)",
    cover_chroma: "許容色差 {v} (許容明度はそのまま)", cover_both: "両方 {v}", cover_never: "範囲内では覆えません",
    cover_now: "今の設定で覆われています", apply: "適用",
    cover_exact_only: "exact detection で覆う値です (subsampled detection では、許容値はキャラ欄のキー色にだけ効きます)。",
    check: "名前が残っていないかの確認", check_every: "何フレームごと", check_run: "確認を始める", check_stop: "止める",
    check_hint: "動画をそのまま (マスクせずに) 調べ、名前らしい文字が見える時間を挙げます。書き出した動画の最終確認に。",
    check_progress: "{done} / {total} フレーム", check_none: "{checked} フレームを確認: 名前らしい文字は見つかりません。",
    check_found: "{checked} フレームを確認: {flagged} フレームに名前らしい文字があります。",
    check_stopped: " (停止: {done} / {total})", check_range: "{from}–{to} {n} フレーム (フレーム {first} から)",
    check_needs_video: "動画を開くと確認できます。画像は開いたときに確認します。",
    already_masked: "マスク済みのファイル (そのまま表示)",
    masked_note: "このファイルはマスク済みとして、そのまま表示しています (二重にマスクしません)。{why}",
    masked_by_name: "名前が .masked. を含むためです。ここでマスクを試すには、上の「マスク済みのファイル」を外してください。",
    masked_by_choice: "「マスク済みのファイル」を外すと、このページでマスクします。",
    chroma_subsampled: "この動画は {layout} の録画です (ブラウザーのデコード形式 {format})。{layout} では、プラグインの検出 (exact detection、各ピクセルの色をそのまま比べる方式) は名前の多くを見逃します。「検出」が auto か subsampled なら、「マスク後」は orvane.exe と同じ subsampled detection (学習済みの検出器) です。",
    chroma_exe: "この録画は、リリース zip の orvane.exe でマスクしてください: 録画を orvane.exe にドラッグすると、同じフォルダーに {output} を書き出します。ここでの設定を使うには「orvane-settings.txt として保存」で保存したファイルを orvane.exe と同じフォルダーに置きます。",
    chroma_masked: "マスク済みの動画は「名前が残っていないかの確認」で確かめてください。",
    chroma_unknown: "この動画の色の記録方式 (4:2:0 など) はブラウザーから分かりません。多くの録画は 4:2:0 で、その場合プラグインの検出は名前の多くを見逃します。4:2:0 の録画はリリース zip の orvane.exe でマスクしてください (録画を orvane.exe にドラッグ)。",
    save_settings: "orvane-settings.txt として保存",
    layout_warning: "フレームは {frame} ですが、既定の位置は {layout} 用です。チャット欄とキャラ欄がゲームの表示位置からずれます。",
    layout_from: "位置を決めたフレーム", layout_scale: "このフレームに合わせて位置を拡大縮小",
    layout_done: "位置を {from} から {frame} に合わせました (orvane の --layout-from {from} と同じ計算)。設定値の行にも入っています。",
    layout_cut: "{labels} はトラックバーの上限 {max} を超えるため、{max} にしました。",
    err_layout_from: "幅x高さで入力します (例 1280x720、各辺 1〜32767): {value}",
    err_whole: "{label} は {min}〜{max} の整数です: {value}",
    err_fps: "fps は 0 より大きく 240 以下の数です: {value}", err_every: "1 以上の整数で入力します: {value}",
    image_found: "この画像には名前らしい文字が {n} か所あります (白い枠)。", image_clean: "この画像に名前らしい文字は見つかりません。",
    not_seen: " 確実には見えないもの: 覆われた名前の横に残った 1、2 文字と、名前のキー色以外の色の名前。",
    fps: "fps", frame_prev: "前のフレーム", frame_next: "次のフレーム", frame_label: "フレーム {n} / {total}  {time}",
    stage_hint: "ホイールで拡大縮小、ドラッグで移動、クリックで名前の許容値。",
    timing: "{ms} ms でマスク ({w}×{h}, {kernels})",
    err_decode: "{name} を開けません: ブラウザーがこの形式を読めません。",
    err_no_frames: "{name} には映像のフレームがありません。",
    err_too_large: "{name} は大きすぎます ({w}×{h}): 一辺 32767 ピクセル、合計 1658 万ピクセルまでです。",
    err_empty: "{name} は空のファイルです。", err_settings_line: "設定値は 9 個の整数をカンマで区切って入力します: {line}",
    err_range: "{label} は {min}〜{max} です: {value}", err_module: "フィルターを読み込めません: {why}",
    legend: ["候補", "検出", "名前ブロック", "相手待ち (ペアなし)", "チャット欄", "キャラ欄", "チャット欄の端"],
    meanings: ["チャット欄の幅", "チャット欄の上端の行", "キャラ欄の左端の列", "キャラ欄の上端の行 (高さ 20 行)",
               "ペアの種類 1–3", "名前ブロックの塗り 1 ぼかし (文字の縦線が筋で残る) 2 紺 3 黒 4 白 5 マゼンタ",
               "チャット欄の塗り (同じ値。ぼかしでは文字の写しが読める形で残る)",
               "キー色とみなす輝度の差", "キー色とみなす色差の差"],
  },
  en: {
    tagline: "Tune the nine settings on a frame of your recording, and check an exported video for names left visible. This page sends nothing anywhere.",
    open: "Open a picture or video", drop: "or drop it here (PNG, JPEG, BMP, video your browser plays)",
    settings: "Settings (AviUtl's trackbars)", settings_line: "Settings in AviUtl's order (copy or paste)",
    copy: "Copy", copied: "Copied", reset: "Defaults",
    view: "View", view_original: "Original", view_masked: "Masked", view_found: "Found",
    detect: "Detection (--detect)", detect_auto: "auto", detect_exact: "exact (the plug-in's)",
    detect_subsampled: "subsampled (the learned detector)",
    detect_used_planes: "{layout} frame: subsampled detection", detect_used_rgb: "from RGB: subsampled detection",
    detect_used_exact: "exact detection",
    zoom: "Zoom", fit: "Fit",
    cover: "Smallest tolerances covering a name", cover_hint: "Click a name in the picture to find the smallest tolerances at which it is fully covered.",
    cover_working: "Working…", cover_none: "No name-like text here (as the check's detector sees it).",
    cover_result: "The name in box {box}:", cover_luma: "luma tolerance {v} (chroma as set)",
    cover_chroma: "chroma tolerance {v} (luma as set)", cover_both: "both at {v}", cover_never: "not within the range",
    cover_now: "covered at the current settings", apply: "Apply",
    cover_exact_only: "These are the values exact detection needs (with subsampled detection, the tolerances widen only the name strip's key colours).",
    check: "Check for names left readable", check_every: "Every Nth frame", check_run: "Run the check", check_stop: "Stop",
    check_hint: "Looks at the video as it is (not masked here) and lists the times where name-like text shows: the last look at an exported video.",
    check_progress: "{done} / {total} frames", check_none: "{checked} frames checked: no name-like text found.",
    check_found: "{checked} frames checked: name-like text in {flagged} frames.",
    check_stopped: " (stopped at {done} / {total})", check_range: "{from}–{to} {n} frames (from frame {first})",
    check_needs_video: "Open a video to check it; a picture is checked when it opens.",
    already_masked: "Already masked (show it as it is)",
    masked_note: "This file is taken as already masked and shown as it is, not masked a second time. {why}",
    masked_by_name: "Its name holds .masked. To try the masking on it here, untick “Already masked” above.",
    masked_by_choice: "Untick “Already masked” to mask it here.",
    chroma_subsampled: "This video's frames come from a {layout} recording (the browser decodes it as {format}). In {layout}, the plug-in's exact detection (each pixel's own colour against the key colours) misses most names. With Detection at auto or subsampled, the masked view finds names as orvane.exe does (subsampled detection, the learned detector).",
    chroma_exe: "Mask this recording with orvane.exe from the release zip: drag the recording onto orvane.exe, and it writes {output} beside it. To mask with the settings shown here, put the file “Save as orvane-settings.txt” saves beside orvane.exe.",
    chroma_masked: "Check a masked video with “Check for names left readable”.",
    chroma_unknown: "The browser does not tell how this video stores its colours (4:2:0 or not). Most recordings are 4:2:0, where the plug-in's exact detection misses most names: mask those with orvane.exe from the release zip (drag the recording onto orvane.exe).",
    save_settings: "Save as orvane-settings.txt",
    layout_warning: "The frame is {frame}, but the default positions are laid out for {layout}: the chat band and the name strip are not where the game draws them.",
    layout_from: "Positions chosen for a frame of", layout_scale: "Scale the positions to this frame",
    layout_done: "Positions scaled from {from} to this {frame} frame (as orvane's --layout-from {from} scales them); the settings line holds them.",
    layout_cut: "{labels} would pass the trackbar's end and stop at {max}.",
    err_layout_from: "A frame size is WIDTHxHEIGHT, such as 1280x720 (each side 1 to 32767): {value}",
    err_whole: "{label} takes a whole number from {min} to {max}: {value}",
    err_fps: "The frame rate is a number above 0, at most 240: {value}", err_every: "A whole number, 1 or more: {value}",
    image_found: "This picture shows name-like text in {n} places (white boxes).", image_clean: "No name-like text found in this picture.",
    not_seen: " Not seen reliably: a letter or two left beside a covered name, and names in colours other than the name keys.",
    fps: "fps", frame_prev: "Previous frame", frame_next: "Next frame", frame_label: "frame {n} / {total}  {time}",
    stage_hint: "Wheel to zoom, drag to pan, click a name for its tolerances.",
    timing: "masked in {ms} ms ({w}×{h}, {kernels})",
    err_decode: "Cannot open {name}: the browser cannot decode it.",
    err_no_frames: "{name} holds no video frame.",
    err_too_large: "{name} is too large ({w}×{h}): at most 32767 pixels a side and 16.6 million pixels in all.",
    err_empty: "{name} is empty.", err_settings_line: "The settings are nine whole numbers separated by commas: {line}",
    err_range: "{label} runs from {min} to {max}: {value}", err_module: "Cannot load the filter: {why}",
    legend: null,  // the tool's own legend texts
    meanings: ["width of the chat band", "top row of the chat band", "left column of the name strip",
               "top row of the name strip (20 rows)", "pairing type 1–3", "fill of the name blocks: 1 blur (leaves the strokes as streaks), 2 dark blue, 3 black, 4 white, 5 magenta",
               "fill of the chat band (same values; blur leaves readable copies of the text)", "luma difference still matching a key colour",
               "chroma difference still matching a key colour"],
  },
};

const $ = (id) => document.getElementById(id);
const state = {
  lang: "ja", core: null, table: [], legend: [], settings: [], frame: null, width: 0, height: 0,
  views: {}, view: "masked", zoom: 1, panX: 0, panY: 0, boxes: [], source: null, fileName: "",
  frames: 0, frameIndex: 0, checking: false, stopRequested: false, checkFrames: new Map(), lastMaskMs: 0,
  busy: Promise.resolve(), generation: 0, fps: 30, selected: null, alreadyMasked: false, maskedByName: false,
  chroma: null, layoutDone: null, detect: "auto", planes: null,
};

function text(key, values = {}) {
  const s = TEXTS[state.lang][key] ?? TEXTS.ja[key];
  return String(s).replace(/\{(\w+)\}/g, (_, k) => String(values[k]));
}

function chooseLanguage() {
  const asked = new URLSearchParams(location.hash.slice(1)).get("lang");
  if (asked === "ja" || asked === "en") return asked;
  const first = (navigator.languages && navigator.languages[0]) || navigator.language || "ja";
  return first.toLowerCase().startsWith("en") ? "en" : "ja";
}

function applyLanguage(lang) {
  state.lang = lang;
  document.documentElement.lang = lang;
  for (const el of document.querySelectorAll("[data-text]")) el.textContent = text(el.dataset.text);
  for (const el of document.querySelectorAll("[data-title]")) el.title = text(el.dataset.title);
  for (const b of document.querySelectorAll("[data-lang]")) b.classList.toggle("current", b.dataset.lang === lang);
  buildSettingRows();
  buildLegend();
  updateFrameLabel();
  renderCheckResults();
  if (state.core) {
    setAlreadyMasked(state.alreadyMasked, state.maskedByName);
    renderDetectionUsed();
  }
}

function showMessage(message) {
  const box = $("message");
  box.textContent = message;
  box.hidden = !message;
}

// A fault in what was typed into a field is told right after that field, and goes when the field
// holds a valid value again (an empty message).
function fieldError(input, message) {
  const id = `${input.id}-error`;
  let box = document.getElementById(id);
  if (!message) {
    if (box) box.remove();
    input.removeAttribute("aria-invalid");
    input.removeAttribute("aria-describedby");
    return;
  }
  if (!box) {
    box = document.createElement("span");
    box.id = id;
    box.className = "field-error";
    box.setAttribute("role", "alert");
    input.after(box);
  }
  box.textContent = message;
  input.setAttribute("aria-invalid", "true");
  input.setAttribute("aria-describedby", id);
}

// ---- the module ---------------------------------------------------------------------------

function cString(pointer, encoding) {
  const heap = state.core.HEAPU8;
  let end = pointer;
  while (heap[end] !== 0) ++end;
  return new TextDecoder(encoding).decode(heap.subarray(pointer, end));
}

async function loadCore() {
  const core = await OrvaneCore();
  state.core = core;
  const count = core._orvane_setting_count();
  state.table = [];
  for (let i = 0; i < count; ++i) {
    state.table.push({
      // The host shows these bytes in code page 932, as they are stored in the descriptor.
      label: cString(core._orvane_setting_label(i), "shift_jis"),
      value: core._orvane_setting_default(i),
      minimum: core._orvane_setting_minimum(i),
      maximum: core._orvane_setting_maximum(i),
    });
  }
  state.legend = [];
  for (let i = 0; i < core._orvane_legend_count(); ++i) {
    const rgb = core._orvane_legend_colour(i);
    state.legend.push({ label: cString(core._orvane_legend_label(i), "utf-8"),
                        colour: `rgb(${rgb >> 16 & 255},${rgb >> 8 & 255},${rgb & 255})` });
  }
  state.kernels = cString(core._orvane_kernels(), "utf-8");
  state.settings = state.table.map((s) => s.value);
  state.settingsPointer = core._malloc(4 * count);
  state.outPointer = core._malloc(4 * 4);
}

function writeSettings(values = state.settings) {
  state.core.HEAP32.set(values, state.settingsPointer >> 2);
  return state.settingsPointer;
}

// ---- settings -----------------------------------------------------------------------------

function buildSettingRows() {
  const rows = $("setting-rows");
  if (!state.table.length) return;
  rows.textContent = "";
  state.table.forEach((s, i) => {
    const tr = document.createElement("tr");
    const label = document.createElement("td");
    label.className = "label";
    label.textContent = s.label;
    const meaning = document.createElement("span");
    meaning.className = "meaning";
    meaning.textContent = TEXTS[state.lang].meanings[i] ?? "";
    label.append(meaning);
    const numberCell = document.createElement("td");
    const number = document.createElement("input");
    Object.assign(number, { type: "number", min: s.minimum, max: s.maximum, step: 1, value: state.settings[i] });
    number.id = `setting-${i}`;
    number.dataset.index = i;
    const rangeCell = document.createElement("td");
    const range = document.createElement("input");
    Object.assign(range, { type: "range", min: s.minimum, max: s.maximum, step: 1, value: state.settings[i] });
    range.id = `setting-range-${i}`;
    range.tabIndex = -1;
    const set = (value, from) => {
      fieldError(number, "");
      state.settings[i] = value;
      if (from !== number) number.value = value;
      if (from !== range) range.value = value;
      settingsChanged();
    };
    // A value out of range or not whole is not taken: the box says so and the last good value
    // stays in use, so what the box shows is never silently something else.
    const typed = (event) => {
      const raw = number.value.trim();
      const value = Number(raw);
      // A box emptied to type a new number is not a fault yet; leaving it empty is.
      if (raw === "" && event.type === "input" && !number.validity.badInput) return;
      if (raw === "" || !/^-?\d+$/.test(raw) || value < s.minimum || value > s.maximum) {
        fieldError(number, text("err_whole", { label: s.label, min: s.minimum, max: s.maximum,
                                               value: raw === "" && number.validity.badInput ? "?" : raw }));
        return;
      }
      set(value, number);
    };
    number.addEventListener("input", typed);
    number.addEventListener("change", typed);
    range.addEventListener("input", () => set(Number(range.value), range));
    numberCell.append(number);
    rangeCell.append(range);
    tr.append(label, numberCell, rangeCell);
    rows.append(tr);
  });
  $("settings-line").value = state.settings.join(",");
}

function setAllSettings(values) {
  state.settings = values.slice();
  state.settings.forEach((v, i) => {
    $(`setting-${i}`).value = v;
    $(`setting-range-${i}`).value = v;
    fieldError($(`setting-${i}`), "");
  });
  fieldError($("settings-line"), "");
  settingsChanged();
}

// The settings line as typed: the nine values, or the message of what is wrong with it.
function readSettingsLine(line) {
  const parts = line.split(/\s*,\s*/);
  if (parts.length !== state.table.length || !parts.every((p) => /^-?\d+$/.test(p))) {
    return { error: text("err_settings_line", { line }) };
  }
  const values = parts.map(Number);
  for (let i = 0; i < values.length; ++i) {
    const s = state.table[i];
    if (values[i] < s.minimum || values[i] > s.maximum) {
      return { error: text("err_range", { label: s.label, min: s.minimum, max: s.maximum, value: values[i] }) };
    }
  }
  return { values };
}

// Entered (Enter or leaving the field): taken, or the fault told beside it. While a fault shows,
// each keystroke looks again, so the message goes as soon as the line is right.
function settingsLineEntered(event) {
  const input = $("settings-line");
  if (event && event.type === "input" && !input.hasAttribute("aria-invalid")) return;
  const line = input.value.trim();
  const { values, error } = readSettingsLine(line);
  if (error) {
    fieldError(input, error);
    return;
  }
  fieldError(input, "");
  if (values.join(",") !== state.settings.join(",")) setAllSettings(values);
}

let maskScheduled = false;
function settingsChanged() {
  $("settings-line").value = state.settings.join(",");
  fieldError($("settings-line"), "");
  updateLayout();
  if (!state.frame || maskScheduled) return;
  maskScheduled = true;
  requestAnimationFrame(() => {
    maskScheduled = false;
    maskFrame();
    render();
  });
}

// ---- frames -------------------------------------------------------------------------------

const grabCanvas = document.createElement("canvas");

// Takes RGBA pixels of the picture or video frame into the module, with the frame's decoded planes
// when `planes` holds them (decodedPlanes), and (unless `mask` is false, as for the check) masks
// it; false with a message when the frame is refused.
function takeFrame(source, w, h, mask = true, planes = null) {
  const core = state.core;
  const refusal = core._orvane_frame_refusal(w, h);
  if (refusal !== 0) {
    showMessage(refusal === 3 ? text("err_no_frames", { name: state.fileName })
                              : text("err_too_large", { name: state.fileName, w, h }));
    return false;
  }
  grabCanvas.width = w;
  grabCanvas.height = h;
  const ctx = grabCanvas.getContext("2d", { willReadFrequently: true });
  ctx.clearRect(0, 0, w, h);
  ctx.drawImage(source, 0, 0, w, h);
  const pixels = ctx.getImageData(0, 0, w, h).data;
  if (!state.frame || state.width !== w || state.height !== h) {
    if (state.frame) core._orvane_frame_free(state.frame);
    state.frame = core._orvane_frame_new(w, h);
    state.width = w;
    state.height = h;
  }
  loadPixels(pixels, planes);
  state.views.original = new ImageData(new Uint8ClampedArray(pixels), w, h);
  if (mask) {
    maskFrame();
    updateLayout();
  }
  return true;
}

// The frame's RGBA pixels and, when given, its planes into the loaded frame.
function loadPixels(rgba, planes) {
  const core = state.core, f = state.frame;
  core.HEAPU8.set(rgba, core._orvane_frame_rgba(f));
  core._orvane_frame_loaded(f);
  state.planes = planes && writeDecoded(planes) ? planes : null;
}

// The detection the choice names, numbered as the module takes it.
const DETECT_CODES = { auto: 0, exact: 1, subsampled: 2 };

function maskFrame() {
  const core = state.core, f = state.frame, w = state.width, h = state.height;
  const t0 = performance.now();
  core._orvane_frame_mask(f, writeSettings(), DETECT_CODES[state.detect]);
  state.lastMaskMs = performance.now() - t0;
  state.views.masked = moduleImage(core._orvane_frame_masked(f));
  state.views.found = null;  // drawn when shown
  $("timing").textContent = text("timing", { ms: state.lastMaskMs.toFixed(1), w, h, kernels: state.kernels });
  renderDetectionUsed();
}

// The line `orvane` prints about its detection, for the frame shown.
function detectionUsed() {
  if (!state.frame) return "";
  if (!state.core._orvane_frame_subsampled(state.frame)) return text("detect_used_exact");
  if (!state.planes) return text("detect_used_rgb");
  return text("detect_used_planes", { layout: PLANE_LAYOUTS[state.planes.format].name });
}

function renderDetectionUsed() { $("detect-used").textContent = detectionUsed(); }

function chooseDetection(name) {
  state.detect = name;
  $("detect").value = name;
  if (!state.frame) return null;
  // A video frame shown with exact detection was read without the frames around.
  if (state.source === "video" && name !== "exact" && state.planes && !state.planes.around) {
    return showFrame(state.frameIndex);
  }
  maskFrame();
  render();
  return null;
}

// w x h RGBA pixels of the module's, copied out (the module's memory may move when it grows).
function moduleImage(pointer) {
  const bytes = 4 * state.width * state.height;
  return new ImageData(new Uint8ClampedArray(state.core.HEAPU8.slice(pointer, pointer + bytes).buffer),
                       state.width, state.height);
}

// One of the three views; the map of what was found is drawn the first time it is asked for.
function viewImage(name) {
  if (name === "found" && !state.views.found && state.frame) {
    state.views.found = moduleImage(state.core._orvane_frame_found(state.frame));
  }
  return state.views[name];
}

// The boxes the leak check finds in the frame as loaded.
function checkFrame() {
  const core = state.core;
  const n = core._orvane_frame_check(state.frame);
  const at = core._orvane_frame_boxes(state.frame) >> 2;
  const boxes = [];
  for (let i = 0; i < n; ++i) boxes.push(Array.from(core.HEAP32.subarray(at + 4 * i, at + 4 * i + 4)));
  return boxes;
}

// The view on the screen: a file already masked is shown as it is, whatever view was chosen.
function shownView() { return state.alreadyMasked ? "original" : state.view; }

function chooseView(name) {
  state.view = name;
  for (const radio of document.querySelectorAll("input[name=view]")) radio.checked = radio.value === name;
  render();
}

function render() {
  const canvas = $("view");
  $("legend").hidden = shownView() !== "found";
  const image = viewImage(shownView());
  if (!image) return;
  canvas.width = image.width;
  canvas.height = image.height;
  const ctx = canvas.getContext("2d");
  ctx.putImageData(image, 0, 0);
  // The check's boxes as a white ring with a black one outside it, around the box's pixels and
  // in no colour of the legend.
  ctx.lineWidth = 1;
  for (const [ring, colour] of [[1.5, "#ffffff"], [2.5, "#000000"]]) {
    ctx.strokeStyle = colour;
    for (const [x, y, w, h] of state.boxes) ctx.strokeRect(x - ring, y - ring, w + 2 * ring, h + 2 * ring);
  }
  placeView();
}

// ---- zoom and panning ---------------------------------------------------------------------

function placeView() {
  $("view").style.transform = `translate(${state.panX}px, ${state.panY}px) scale(${state.zoom})`;
  $("zoom-level").textContent = `${Math.round(state.zoom * 100)}%`;
  placeSelection();
}

// The clicked name's outline lies over the picture rather than in its pixels, so that it keeps one
// width at every zoom and no view's pixels change.
function placeSelection() {
  const outline = $("selected-name");
  const box = state.selected;
  outline.hidden = !box;
  if (!box) return;
  const gap = 3;  // screen pixels between the name's box and the outline
  const [x, y, w, h] = box;
  Object.assign(outline.style, {
    left: `${state.panX + x * state.zoom - gap}px`, top: `${state.panY + y * state.zoom - gap}px`,
    width: `${w * state.zoom + 2 * gap}px`, height: `${h * state.zoom + 2 * gap}px`,
  });
}

function selectName(box) {
  state.selected = box;
  placeSelection();
}

function zoomAt(zoom, cx, cy) {
  zoom = Math.min(64, Math.max(1 / 16, zoom));
  // Keep the picture's point under (cx, cy) where it is.
  state.panX = cx - (cx - state.panX) * zoom / state.zoom;
  state.panY = cy - (cy - state.panY) * zoom / state.zoom;
  state.zoom = zoom;
  placeView();
}

function zoomToFit() {
  const stage = $("stage");
  if (!state.width) return;
  const zoom = Math.min(stage.clientWidth / state.width, stage.clientHeight / state.height, 1);
  state.zoom = zoom;
  state.panX = (stage.clientWidth - state.width * zoom) / 2;
  state.panY = (stage.clientHeight - state.height * zoom) / 2;
  placeView();
}

const ZOOM_STEPS = [1 / 16, 1 / 8, 1 / 4, 1 / 3, 1 / 2, 2 / 3, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64];
function zoomStep(direction) {
  const stage = $("stage");
  const next = direction > 0 ? ZOOM_STEPS.find((z) => z > state.zoom * 1.001) ?? 64
                             : [...ZOOM_STEPS].reverse().find((z) => z < state.zoom / 1.001) ?? 1 / 16;
  zoomAt(next, stage.clientWidth / 2, stage.clientHeight / 2);
}

function pictureAt(clientX, clientY) {
  const r = $("stage").getBoundingClientRect();
  return [Math.floor((clientX - r.left - state.panX) / state.zoom), Math.floor((clientY - r.top - state.panY) / state.zoom)];
}

function setUpStage() {
  const stage = $("stage");
  stage.addEventListener("wheel", (e) => {
    e.preventDefault();
    const r = stage.getBoundingClientRect();
    zoomAt(state.zoom * Math.pow(2, -e.deltaY / 300), e.clientX - r.left, e.clientY - r.top);
  }, { passive: false });
  let drag = null;
  stage.addEventListener("pointerdown", (e) => {
    drag = { x: e.clientX, y: e.clientY, panX: state.panX, panY: state.panY, moved: false };
    stage.setPointerCapture(e.pointerId);
  });
  stage.addEventListener("pointermove", (e) => {
    if (!drag) return;
    const dx = e.clientX - drag.x, dy = e.clientY - drag.y;
    if (Math.abs(dx) + Math.abs(dy) > 3) drag.moved = true;
    if (!drag.moved) return;
    stage.classList.add("panning");
    state.panX = drag.panX + dx;
    state.panY = drag.panY + dy;
    placeView();
  });
  stage.addEventListener("pointerup", (e) => {
    const click = drag && !drag.moved;
    drag = null;
    stage.classList.remove("panning");
    // While the check runs, the frame in the module is the one being checked, not the one shown.
    if (click && state.frame && !state.checking) coverAt(...pictureAt(e.clientX, e.clientY));
  });
  stage.addEventListener("keydown", (e) => {
    if (e.key === "+" || e.key === "=") zoomStep(1);
    else if (e.key === "-") zoomStep(-1);
    else if (e.key === "ArrowLeft" && state.source === "video") stepFrame(-1);
    else if (e.key === "ArrowRight" && state.source === "video") stepFrame(1);
  });
  $("zoom-in").addEventListener("click", () => zoomStep(1));
  $("zoom-out").addEventListener("click", () => zoomStep(-1));
  $("zoom-fit").addEventListener("click", zoomToFit);
}

// ---- the smallest covering tolerances -----------------------------------------------------

// The box of the name at (x, y): a box of the check's detector within a few pixels of the point.
function boxAt(x, y) {
  const boxes = state.boxes.length ? state.boxes : checkFrame();
  const slack = 3;
  return boxes.find(([bx, by, bw, bh]) => x >= bx - slack && y >= by - slack && x < bx + bw + slack && y < by + bh + slack);
}

function coverAt(x, y) {
  const out = $("cover-result");
  const box = boxAt(x, y);
  if (!box) {
    out.textContent = text("cover_none");
    selectName(null);
    return null;
  }
  const core = state.core;
  core._orvane_frame_cover(state.frame, writeSettings(), box[0], box[1], box[2], box[3], state.outPointer);
  const [luma, chroma, both] = core.HEAP32.subarray(state.outPointer >> 2, (state.outPointer >> 2) + 3);
  const count = core._orvane_frame_name_count(state.frame), at = core._orvane_frame_name(state.frame) >> 2;
  if (count === 0) {
    out.textContent = text("cover_none");
    selectName(null);
    return null;
  }
  selectName(box);
  const result = { box, luma, chroma, both, pixels: Array.from(core.HEAPU32.subarray(at, at + count)) };
  out.textContent = "";
  const head = document.createElement("div");
  head.textContent = text("cover_result", { box: `${box[0]},${box[1]} ${box[2]}×${box[3]}` });
  out.append(head);
  // The tolerances are worked out on the plug-in's key test, which subsampled detection uses in
  // the name strip only.
  if (core._orvane_frame_subsampled(state.frame)) {
    const note = document.createElement("div");
    note.className = "hint";
    note.id = "cover-exact-only";
    note.textContent = text("cover_exact_only");
    out.append(note);
  }
  const L = 7, C = 8;  // LumaTolerance, ChromaTolerance
  const lines = [
    ["cover_luma", luma, (v) => { const s = state.settings.slice(); s[L] = v; return s; }],
    ["cover_chroma", chroma, (v) => { const s = state.settings.slice(); s[C] = v; return s; }],
    ["cover_both", both, (v) => { const s = state.settings.slice(); s[L] = s[C] = v; return s; }],
  ];
  for (const [key, value, settingsFor] of lines) {
    const row = document.createElement("div");
    row.textContent = value < 0 ? `${text(key, { v: "—" })}: ${text("cover_never")}` : text(key, { v: value });
    if (value >= 0) {
      const apply = document.createElement("button");
      apply.type = "button";
      apply.textContent = text("apply");
      apply.addEventListener("click", () => setAllSettings(settingsFor(value)));
      row.append(" ", apply);
    }
    out.append(row);
  }
  return result;
}

// ---- files that are already masked --------------------------------------------------------

// What orvane and orvane.exe name their output: NAME.masked.mp4.
function namedAsMasked(name) { return /\.masked\.[^.]+$/i.test(name); }

// A file already masked is shown as it is, in the original view only: masking it again here would
// hide what it still shows.
function setAlreadyMasked(on, byName = false) {
  state.alreadyMasked = on;
  state.maskedByName = on && byName;
  $("already-masked").checked = on;
  for (const radio of document.querySelectorAll("input[name=view]")) {
    radio.disabled = on && radio.value !== "original";
    if (on) radio.checked = radio.value === "original";
    else radio.checked = radio.value === state.view;
  }
  const note = $("masked-note");
  note.hidden = !on || !state.fileName;
  note.textContent = text("masked_note", { why: text(state.maskedByName ? "masked_by_name" : "masked_by_choice") });
  renderChromaNote();
  updateLayout();
  render();
}

// ---- a video frame's planes as the browser decoded them -----------------------------------

// The 8-bit layouts of VideoFrame the page reads: chroma shifts, whether Cb and Cr are interleaved
// in one plane, and the name the command gives the layout. An alpha plane is left unread.
const PLANE_LAYOUTS = {
  I420: { sx: 1, sy: 1, interleaved: false, name: "4:2:0" },
  I420A: { sx: 1, sy: 1, interleaved: false, name: "4:2:0" },
  NV12: { sx: 1, sy: 1, interleaved: true, name: "4:2:0" },
  I422: { sx: 1, sy: 0, interleaved: false, name: "4:2:2" },
  I422A: { sx: 1, sy: 0, interleaved: false, name: "4:2:2" },
  I444: { sx: 0, sy: 0, interleaved: false, name: "4:4:4" },
  I444A: { sx: 0, sy: 0, interleaved: false, name: "4:4:4" },
};

// VideoFrame's matrix names as AVColorSpace's numbers, which the command reads from the file.
const MATRIX_NUMBERS = { rgb: 0, bt709: 1, bt470bg: 5, smpte170m: 6, smpte240m: 7, "bt2020-ncl": 9 };

// The samples of the frame the video element shows, as the browser decoded them (the planes the
// command's FFmpeg decodes from the same file: H.264 and VP9 decoding is exact), for subsampled
// detection. What the page cannot know is the file's own colour tags: it has the matrix and range
// the browser reports for the frame, which are the stream's tags where it has them. For a stream
// without them Chromium reports BT.601 (smpte170m), which is how the command reads an untagged
// file; a matrix the browser does not name is taken as untagged (BT.601), a range it does not
// tell as limited. Null where the browser gives no VideoFrame, a layout the page does not read
// (more than 8 bits, RGB from a hardware decoder), or planes that are not the w x h picture the
// video element shows (a turned or cropped picture, non-square pixels).
async function decodedPlanes(video, w, h) {
  if (typeof VideoFrame !== "function") return null;
  let frame = null;
  try {
    frame = new VideoFrame(video);
    const layout = PLANE_LAYOUTS[frame.format];
    const rect = frame.visibleRect;
    if (!layout || !rect || rect.width !== w || rect.height !== h || frame.rotation || frame.flip) return null;
    const bytes = new Uint8Array(frame.allocationSize());
    const planes = await frame.copyTo(bytes);
    const space = frame.colorSpace || {};
    return { format: frame.format, w, h, bytes, planes, matrix: space.matrix ?? null,
             fullRange: space.fullRange ?? null };
  } catch (e) {
    return null;
  } finally {
    if (frame) frame.close();
  }
}

// decodedPlanes' samples packed as the module takes them: Y, then Cb, then Cr, each plane's rows
// its own width apart.
function packedPlanes(p) {
  const layout = PLANE_LAYOUTS[p.format];
  const w = p.w, h = p.h, cw = (w + layout.sx) >> layout.sx, ch = (h + layout.sy) >> layout.sy;
  const out = new Uint8Array(w * h + 2 * cw * ch);
  const rows = (plane, width, height, to) => {
    for (let y = 0; y < height; ++y) {
      const from = plane.offset + y * plane.stride;
      out.set(p.bytes.subarray(from, from + width), to + y * width);
    }
  };
  rows(p.planes[0], w, h, 0);
  const cb = w * h, cr = cb + cw * ch;
  if (layout.interleaved) {
    for (let y = 0; y < ch; ++y) {
      const from = p.planes[1].offset + y * p.planes[1].stride;
      for (let x = 0; x < cw; ++x) {
        out[cb + y * cw + x] = p.bytes[from + 2 * x];
        out[cr + y * cw + x] = p.bytes[from + 2 * x + 1];
      }
    }
  } else {
    rows(p.planes[1], cw, ch, cb);
    rows(p.planes[2], cw, ch, cr);
  }
  return out;
}

// The colour space number the command would read from the file, as far as the browser tells it.
function colourSpaceOf(p) { return p.matrix !== null && p.matrix in MATRIX_NUMBERS ? MATRIX_NUMBERS[p.matrix] : 2; }

// Copies decodedPlanes' samples into the loaded frame, and those of the frames around it
// (p.around: the planes of those before and after it, earliest first) where seekFrame read them;
// false when the module takes none.
function writeDecoded(p) {
  const core = state.core, f = state.frame, layout = PLANE_LAYOUTS[p.format];
  const at = core._orvane_frame_planes(f, layout.sx, layout.sy);
  if (!at) return false;
  core.HEAPU8.set(packedPlanes(p), at);
  core._orvane_frame_planes_written(f, colourSpaceOf(p), p.fullRange ? 1 : 0);
  if (!p.around) return true;
  core._orvane_frame_around(f, p.around.before.length);
  for (const q of [...p.around.before, ...p.around.after]) {
    const shifts = PLANE_LAYOUTS[q.format];
    const to = core._orvane_frame_around_planes(f, shifts.sx, shifts.sy);
    if (!to) continue;
    core.HEAPU8.set(packedPlanes(q), to);
    core._orvane_frame_around_written(f, colourSpaceOf(q), q.fullRange ? 1 : 0);
  }
  return true;
}

// ---- what the page tells of a video's chroma ----------------------------------------------

// How the browser decoded the frame the video element shows: its VideoFrame's pixel format
// (I420, NV12, I422, I444, RGBX, ...), or null where the browser does not tell.
function decodedFormat(video) {
  if (typeof VideoFrame !== "function") return null;
  try {
    const frame = new VideoFrame(video);
    const format = frame.format;
    frame.close();
    return format || null;
  } catch (e) {
    return null;
  }
}

// "4:2:0" or "4:2:2" for a subsampled format, "" for one with a colour sample per pixel, null
// when the format is unknown.
function subsampling(format) {
  if (!format) return null;
  if (/^(I420|NV12|NV21)/.test(format)) return "4:2:0";
  if (/^I422/.test(format)) return "4:2:2";
  return "";
}

function maskedOutputName(name) { return name.replace(/\.[^.]*$/, "") + ".masked.mp4"; }

function renderChromaNote() {
  const note = $("chroma-note");
  note.textContent = "";
  const chroma = state.source === "video" ? state.chroma : undefined;
  note.hidden = chroma === undefined || chroma.layout === "";
  if (note.hidden) return;
  const add = (message, strong) => {
    const p = document.createElement("p");
    if (strong) {
      const b = document.createElement("strong");
      b.textContent = message;
      p.append(b);
    } else {
      p.textContent = message;
    }
    note.append(p);
  };
  if (chroma.layout === null) {
    add(text("chroma_unknown"));
    return;
  }
  add(text("chroma_subsampled", { layout: chroma.layout, format: chroma.format }), true);
  add(state.alreadyMasked ? text("chroma_masked") : text("chroma_exe", { output: maskedOutputName(state.fileName) }));
}

// The settings line as the file orvane.exe reads beside itself: one line, as Notepad writes it.
function saveSettingsFile() {
  const blob = new Blob([state.settings.join(",") + "\r\n"], { type: "text/plain" });
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = "orvane-settings.txt";
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  return blob;
}

// ---- the positions on a frame of another size ---------------------------------------------

function sizeText(w, h) { return `${w}×${h}`; }

// The frame size in the "laid out for" field, read by the module as --layout-from reads it.
function layoutFrom() {
  const core = state.core;
  const bytes = new TextEncoder().encode($("layout-from").value.trim());
  const at = core._malloc(bytes.length + 1);
  core.HEAPU8.set(bytes, at);
  core.HEAPU8[at + bytes.length] = 0;
  const ok = core._orvane_parse_frame_size(at, state.outPointer);
  core._free(at);
  return ok ? Array.from(core.HEAP32.subarray(state.outPointer >> 2, (state.outPointer >> 2) + 2)) : null;
}

function checkLayoutFrom() {
  const size = layoutFrom();
  fieldError($("layout-from"), size ? "" : text("err_layout_from", { value: $("layout-from").value.trim() }));
  return size;
}

// The warning `orvane` gives when the default positions meet a frame of another size, and the
// scaling it offers; shown while a frame of another size than the defaults' is loaded.
function updateLayout() {
  const box = $("layout");
  const core = state.core;
  if (!core || !state.frame || state.alreadyMasked) {
    box.hidden = true;
    return;
  }
  const w = state.width, h = state.height;
  const layout = [core._orvane_layout_width(), core._orvane_layout_height()];
  const done = state.layoutDone && state.layoutDone.frame.join() === [w, h].join() ? state.layoutDone : null;
  const off = core._orvane_layout_off_frame(writeSettings(), w, h) === 1;
  box.hidden = !off && !done && w === layout[0] && h === layout[1];
  $("layout-warning").hidden = !off;
  $("layout-warning").textContent = text("layout_warning", { frame: sizeText(w, h), layout: sizeText(...layout) });
  // Scaling the scaled positions again from the same size would move them twice.
  $("layout-scale").disabled = !!done && done.settings.join() === state.settings.join() &&
      done.fromText === $("layout-from").value.trim();
  const doneLine = $("layout-done");
  doneLine.hidden = !done;
  if (done) {
    doneLine.textContent = text("layout_done", { from: `${done.from[0]}x${done.from[1]}`, frame: sizeText(w, h) }) +
        (done.cut.length ? " " + text("layout_cut", { labels: done.cut.join(", "), max: done.max }) : "");
  }
}

function scaleLayout() {
  const from = checkLayoutFrom();
  if (!from || !state.frame) return null;
  const core = state.core, w = state.width, h = state.height;
  const pointer = writeSettings();
  const cut = core._orvane_scale_layout(pointer, from[0], from[1], w, h);
  const scaled = Array.from(core.HEAP32.subarray(pointer >> 2, (pointer >> 2) + state.table.length));
  const cutLabels = state.table.filter((_, i) => cut & (1 << i));
  state.layoutDone = { from, fromText: $("layout-from").value.trim(), frame: [w, h], settings: scaled,
                       cut: cutLabels.map((s) => s.label), max: cutLabels.length ? cutLabels[0].maximum : 0 };
  setAllSettings(scaled);
  return scaled;
}

// ---- opening files ------------------------------------------------------------------------

function resetForNewFile(name) {
  state.fileName = name;
  state.boxes = [];
  state.selected = null;
  state.checkFrames = new Map();
  state.checkSummary = null;
  $("file-name").textContent = name;
  state.chroma = undefined;
  state.layoutDone = null;
  setAlreadyMasked(namedAsMasked(name), true);
  $("cover-result").textContent = text("cover_hint");
  $("check-summary").textContent = "";
  $("check-progress").value = 0;
  renderCheckResults();
  showMessage("");
}

function forgetFrame() {
  if (state.frame) state.core._orvane_frame_free(state.frame);
  state.frame = null;
  state.width = state.height = 0;
  state.views = {};
  state.source = null;
  $("video-bar").hidden = true;
  $("timing").textContent = "";
  $("detect-used").textContent = "";
  state.planes = null;
  $("layout").hidden = true;
  renderChromaNote();
  const canvas = $("view");
  canvas.width = canvas.height = 0;
}

async function openFile(file) {
  // Work still queued for the file before (a frame to show, the end of a check) sees the new
  // generation and leaves the page alone.
  ++state.generation;
  stopCheck();
  await state.busy;
  resetForNewFile(file.name);
  if (file.size === 0) {
    forgetFrame();
    showMessage(text("err_empty", { name: file.name }));
    return false;
  }
  const looksLikeVideo = file.type.startsWith("video/") || /\.(mp4|m4v|webm|mkv|mov|ogv|avi)$/i.test(file.name);
  if (!looksLikeVideo) {
    let bitmap = null;
    try {
      bitmap = await createImageBitmap(file, { colorSpaceConversion: "none", premultiplyAlpha: "none" });
    } catch (e) {
      bitmap = null;
    }
    if (bitmap) return openPicture(bitmap);
    if (file.type.startsWith("image/")) {
      forgetFrame();
      showMessage(text("err_decode", { name: file.name }));
      return false;
    }
  }
  return openVideo(file);
}

function openPicture(bitmap) {
  forgetFrame();
  const ok = takeFrame(bitmap, bitmap.width, bitmap.height);
  bitmap.close();
  if (!ok) return false;
  state.source = "image";
  // A picture is checked as it opens: its boxes are outlined in every view.
  state.boxes = checkFrame();
  $("check-summary").textContent =
      state.boxes.length ? text("image_found", { n: state.boxes.length }) : text("image_clean") + text("not_seen");
  zoomToFit();
  render();
  return true;
}

function waitFor(target, okEvent, timeoutMs = 20000) {
  return new Promise((resolve) => {
    const done = (result) => {
      target.removeEventListener(okEvent, ok);
      target.removeEventListener("error", bad);
      clearTimeout(timer);
      resolve(result);
    };
    const ok = () => done(true), bad = () => done(false);
    const timer = setTimeout(() => done(false), timeoutMs);
    target.addEventListener(okEvent, ok);
    target.addEventListener("error", bad);
  });
}

async function openVideo(file) {
  forgetFrame();
  const video = $("video");
  if (video.src) URL.revokeObjectURL(video.src);
  const loaded = waitFor(video, "loadeddata");
  video.src = URL.createObjectURL(file);
  video.load();
  if (!(await loaded)) {
    showMessage(text("err_decode", { name: file.name }));
    video.removeAttribute("src");
    return false;
  }
  if (!video.videoWidth || !video.videoHeight || !(video.duration > 0)) {
    showMessage(text("err_no_frames", { name: file.name }));
    return false;
  }
  const measured = await measureFrameRate(video);
  state.frameRateMeasured = measured !== null;
  if (measured) {
    $("fps").value = measured;
    state.fps = measured;
    fieldError($("fps"), "");
  }
  state.source = "video";
  updateFrameCount();
  $("video-bar").hidden = false;
  if (!(await showFrame(0))) return false;
  const format = decodedFormat(video);
  state.chroma = { format, layout: subsampling(format) };
  renderChromaNote();
  zoomToFit();
  render();
  return true;
}

// Common frame rates, integer ones first.
const FRAME_RATES = [24, 25, 30, 48, 50, 60, 120, 23.976, 29.97, 59.94];

// The video's frame rate as the browser plays it, from the media times of a few frames presented in
// a row from the middle of the video (a slow machine may skip frames, never show one twice). Null
// when the browser cannot tell.
async function measureFrameRate(video) {
  if (!video.requestVideoFrameCallback) return null;
  const times = [];
  const seeked = waitFor(video, "seeked");
  video.currentTime = video.duration / 2;
  if (!(await seeked)) return null;
  const seen = new Promise((resolve) => {
    const timer = setTimeout(resolve, 2000);
    const onFrame = (now, metadata) => {
      times.push(metadata.mediaTime);
      if (times.length >= 6) {
        clearTimeout(timer);
        resolve();
      } else {
        video.requestVideoFrameCallback(onFrame);
      }
    };
    video.requestVideoFrameCallback(onFrame);
  });
  try {
    await video.play();
  } catch (e) {
    return null;
  }
  await seen;
  video.pause();
  // Media times are rounded (to a millisecond in WebM and in Chromium): the smallest step tells how
  // many frames the run spans, and the run gives the rate roughly. A common rate is taken when every
  // time lies on its grid of frame times; later times tell 29.97 from 30, early ones cannot, and
  // then the integer rate is taken.
  let step = Infinity;
  for (let i = 1; i < times.length; ++i) {
    const d = times[i] - times[i - 1];
    if (d > 1e-4) step = Math.min(step, d);
  }
  const span = times[times.length - 1] - times[0];
  if (!isFinite(step) || !(span > 0)) return null;
  const rate = Math.round(span / step) / span;
  const onGrid = (r) => times.every((t) => Math.abs(t - Math.round(t * r) / r) <= 0.0006);
  const fitting = FRAME_RATES.filter((r) => Math.abs(r - rate) < r * 0.015 && onGrid(r));
  return fitting.length ? fitting[0] : Math.round(rate * 1000) / 1000;
}

function frameRate() { return state.fps; }

// The fps box: a rate above 0 and up to 240 is taken; anything else is told beside the box, and the
// rate in use stays.
function fpsEntered() {
  const input = $("fps");
  const raw = input.value.trim();
  const fps = Number(raw);
  if (raw === "" || !(fps > 0 && fps <= 240)) {
    fieldError(input, text("err_fps", { value: raw === "" && input.validity.badInput ? "?" : raw }));
    return false;
  }
  fieldError(input, "");
  if (fps === state.fps) return true;
  state.fps = fps;
  if (state.source === "video") {
    updateFrameCount();
    showFrame(state.frameIndex);
  }
  return true;
}

// Every how many frames the check looks: a whole number from 1, or null with the fault told.
function checkEvery() {
  const input = $("check-every");
  const raw = input.value.trim();
  if (!/^\d+$/.test(raw) || Number(raw) < 1) {
    fieldError(input, text("err_every", { value: raw === "" && input.validity.badInput ? "?" : raw }));
    return null;
  }
  fieldError(input, "");
  return Number(raw);
}

function updateFrameCount() {
  const video = $("video");
  state.frames = Math.max(1, Math.round(video.duration * frameRate()));
  $("frame-slider").max = state.frames - 1;
  updateFrameLabel();
}

function formatTime(seconds) {
  const h = Math.floor(seconds / 3600), m = Math.floor(seconds / 60) % 60, s = seconds % 60;
  return `${String(h).padStart(2, "0")}:${String(m).padStart(2, "0")}:${s.toFixed(1).padStart(4, "0")}`;
}

function updateFrameLabel() {
  if (state.source !== "video") return;
  $("frame-label").textContent = text("frame_label", { n: state.frameIndex, total: state.frames,
                                                       time: formatTime(state.frameIndex / frameRate()) });
}

// Decodes frame `index` (its middle, at the frame rate given) into the module, masked unless
// `mask` is false.
async function seekFrame(index, mask = true) {
  const video = $("video"), w = video.videoWidth, h = video.videoHeight;
  // Subsampled detection counts the name pixels of the frames around, as `orvane` does: their
  // planes first, so that the video shows the frame itself last.
  let around;
  if (mask && state.detect !== "exact") {
    around = { before: [], after: [] };
    const n = state.core._orvane_frames_around();
    for (let i = Math.max(0, index - n); i <= Math.min(state.frames - 1, index + n); ++i) {
      if (i === index) continue;
      if (!(await seekTo(video, i))) return false;
      const p = await decodedPlanes(video, w, h);
      if (p) (i < index ? around.before : around.after).push(Object.assign(p, { index: i }));
    }
  }
  if (!(await seekTo(video, index))) return false;
  // The check reads the frame's RGB as a picture, as `orvane check` reads the exported file.
  const planes = mask ? await decodedPlanes(video, w, h) : null;
  if (planes) planes.around = around;
  return takeFrame(video, w, h, mask, planes);
}

// Shows frame `index` (its middle, at the frame rate given) in the video element.
async function seekTo(video, index) {
  const seeked = waitFor(video, "seeked");
  video.currentTime = Math.min((index + 0.5) / frameRate(), Math.max(0, video.duration - 1e-3));
  return seeked;
}

async function showFrame(index) {
  index = Math.min(state.frames - 1, Math.max(0, index));
  const generation = state.generation;
  const run = state.busy.then(async () => {
    if (generation !== state.generation) return false;
    if (!(await seekFrame(index))) {
      showMessage(text("err_decode", { name: state.fileName }));
      return false;
    }
    if (index !== state.frameIndex) {
      state.selected = null;
      $("cover-result").textContent = text("cover_hint");
    }
    state.frameIndex = index;
    $("frame-slider").value = index;
    state.boxes = state.checkFrames.get(index) ?? [];
    updateFrameLabel();
    render();
    return true;
  });
  state.busy = run.catch(() => false);
  return run;
}

function stepFrame(direction) { return showFrame(state.frameIndex + direction); }

// ---- the check over a video ---------------------------------------------------------------

function stopCheck() { if (state.checking) state.stopRequested = true; }

// Runs of flagged frames, as `orvane check` reports them: checked frames in a row that all show
// text make one stretch.
function stretches() {
  const every = state.checkEvery;
  const out = [];
  for (const index of [...state.checkFrames.keys()].sort((a, b) => a - b)) {
    const last = out[out.length - 1];
    if (last && index - last.last === every) {
      last.last = index;
      ++last.count;
    } else {
      out.push({ first: index, last: index, count: 1 });
    }
  }
  return out;
}

function renderCheckResults() {
  const list = $("check-results");
  list.textContent = "";
  if (!state.checkSummary) return;
  const fps = frameRate();
  for (const s of stretches()) {
    const li = document.createElement("li");
    li.textContent = text("check_range", { from: formatTime(s.first / fps), to: formatTime((s.last + 1) / fps),
                                           n: s.count, first: s.first });
    li.dataset.frame = s.first;
    // The check looks at the file as it is, and so does what it points to.
    li.addEventListener("click", () => {
      chooseView("original");
      return showFrame(s.first);
    });
    list.append(li);
  }
  const { checked, done, total, stopped } = state.checkSummary;
  $("check-summary").textContent =
      (state.checkFrames.size ? text("check_found", { checked, flagged: state.checkFrames.size })
                              : text("check_none", { checked }) + text("not_seen")) +
      (stopped ? text("check_stopped", { done, total }) : "");
}

async function runCheck() {
  if (state.source !== "video") {
    $("check-summary").textContent = text("check_needs_video");
    return null;
  }
  const every = checkEvery();
  if (every === null) return null;
  const generation = state.generation;
  await state.busy;
  if (generation !== state.generation) return null;
  state.checking = true;
  state.stopRequested = false;
  state.checkEvery = every;
  state.checkFrames = new Map();
  $("check-run").disabled = true;
  $("check-stop").disabled = false;
  const progress = $("check-progress");
  const total = state.frames;
  progress.max = total;
  let checked = 0, index = 0, failed = false;
  const run = (async () => {
    for (; index < total && !state.stopRequested; index += every) {
      if (!(await seekFrame(index, false))) {
        failed = true;
        break;
      }
      const boxes = checkFrame();
      ++checked;
      if (boxes.length) state.checkFrames.set(index, boxes);
      progress.value = index + 1;
      $("check-summary").textContent = text("check_progress", { done: index + 1, total });
    }
  })();
  state.busy = run.catch(() => false);
  await run;
  state.checking = false;
  $("check-run").disabled = false;
  $("check-stop").disabled = true;
  if (generation !== state.generation) return null;  // another file was opened meanwhile
  const stopped = state.stopRequested || failed;
  state.checkSummary = { checked, done: Math.min(index, total), total, stopped };
  state.stopRequested = false;
  progress.value = stopped ? progress.value : total;
  renderCheckResults();
  if (failed) showMessage(text("err_decode", { name: state.fileName }));
  // Back to the frame that was shown, now with its boxes if it has any.
  await showFrame(state.frameIndex);
  return { checked, stopped, flagged: [...state.checkFrames.keys()], stretches: stretches() };
}

// ---- wiring -------------------------------------------------------------------------------

function buildLegend() {
  const list = $("legend");
  list.textContent = "";
  const names = TEXTS[state.lang].legend;
  state.legend.forEach((entry, i) => {
    const li = document.createElement("li");
    const swatch = document.createElement("span");
    swatch.className = "swatch";
    // The last two are outlines in the map.
    if (i >= state.legend.length - 2) swatch.classList.add("ring");
    swatch.style.background = entry.colour;
    swatch.style.borderColor = entry.colour;
    li.append(swatch, names ? names[i] ?? entry.label : entry.label);
    list.append(li);
  });
}

function wire() {
  $("file").addEventListener("change", (e) => { if (e.target.files[0]) state.opening = openFile(e.target.files[0]); });
  const bar = $("open-bar");
  for (const target of [bar, $("stage")]) {
    target.addEventListener("dragover", (e) => { e.preventDefault(); bar.classList.add("dragging"); });
    target.addEventListener("dragleave", () => bar.classList.remove("dragging"));
    target.addEventListener("drop", (e) => {
      e.preventDefault();
      bar.classList.remove("dragging");
      const file = e.dataTransfer.files[0];
      if (file) state.opening = openFile(file);
    });
  }
  for (const radio of document.querySelectorAll("input[name=view]")) {
    radio.addEventListener("change", () => { state.view = radio.value; render(); });
  }
  $("already-masked").addEventListener("change", (e) => setAlreadyMasked(e.target.checked));
  $("detect").addEventListener("change", () => chooseDetection($("detect").value));
  $("settings-line").addEventListener("change", settingsLineEntered);
  $("settings-line").addEventListener("input", settingsLineEntered);
  $("save-settings").addEventListener("click", saveSettingsFile);
  $("layout-scale").addEventListener("click", scaleLayout);
  $("layout-from").addEventListener("input", () => {
    if ($("layout-from").hasAttribute("aria-invalid")) checkLayoutFrom();
    updateLayout();
  });
  $("layout-from").addEventListener("keydown", (e) => { if (e.key === "Enter") scaleLayout(); });
  $("copy-settings").addEventListener("click", async () => {
    const line = $("settings-line").value;
    try {
      await navigator.clipboard.writeText(line);
    } catch (e) {
      $("settings-line").select();
      document.execCommand("copy");
    }
    $("copy-settings").textContent = text("copied");
    setTimeout(() => { $("copy-settings").textContent = text("copy"); }, 1500);
  });
  $("reset-settings").addEventListener("click", () => setAllSettings(state.table.map((s) => s.value)));
  $("frame-prev").addEventListener("click", () => stepFrame(-1));
  $("frame-next").addEventListener("click", () => stepFrame(1));
  $("frame-slider").addEventListener("input", () => showFrame(Number($("frame-slider").value)));
  $("fps").addEventListener("change", fpsEntered);
  $("fps").addEventListener("input", () => { if ($("fps").hasAttribute("aria-invalid")) fpsEntered(); });
  $("check-every").addEventListener("input", () => { if ($("check-every").hasAttribute("aria-invalid")) checkEvery(); });
  $("check-run").addEventListener("click", runCheck);
  $("check-stop").addEventListener("click", stopCheck);
  for (const b of document.querySelectorAll("[data-lang]")) b.addEventListener("click", () => applyLanguage(b.dataset.lang));
  window.addEventListener("resize", () => { if (state.frame) zoomToFit(); });
  setUpStage();
}

// For the browser test, which drives the page as a user would and reads what it shows.
function testingHooks() {
  const core = state.core;
  const fromBase64 = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  const toBase64 = (bytes) => {
    let s = "";
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  };
  return {
    state,
    table: () => state.table,
    kernels: () => state.kernels,
    // FilterProc on the host's two buffers (6 bytes a pixel, max_w x max_h); returns the result
    // buffer's bytes and FilterProc's value.
    filterProc(editB64, tempB64, w, h, maxW, maxH, settings, plain) {
      const edit = fromBase64(editB64), temp = fromBase64(tempB64);
      const editPtr = core._malloc(edit.length + 1), tempPtr = core._malloc(temp.length + 1);
      core.HEAPU8.set(edit, editPtr);
      core.HEAPU8.set(temp, tempPtr);
      const result = core._orvane_filter_proc(editPtr, tempPtr, w, h, maxW, maxH, writeSettings(settings), plain ? 1 : 0);
      const out = { result, temp: toBase64(core.HEAPU8.subarray(tempPtr, tempPtr + temp.length)),
                    editKept: toBase64(core.HEAPU8.subarray(editPtr, editPtr + edit.length)) === editB64 };
      core._free(editPtr);
      core._free(tempPtr);
      return out;
    },
    view: (name) => toBase64(new Uint8Array(viewImage(name).data.buffer)),
    // The decoded planes of the frame shown (packed, Y then Cb then Cr), its layout and what the
    // browser tells of its colours; null when the frame has none.
    // The numbers of the frames around whose planes were read, or null.
    planes: () => state.planes && { format: state.planes.format, matrix: state.planes.matrix,
                                    fullRange: state.planes.fullRange, colourSpace: colourSpaceOf(state.planes),
                                    samples: toBase64(packedPlanes(state.planes)),
                                    around: state.planes.around ? [...state.planes.around.before,
                                                                   ...state.planes.around.after].map((p) => p.index)
                                                                : null },
    subsampled: () => state.core._orvane_frame_subsampled(state.frame) === 1,
    chooseDetection(name) {
      const select = $("detect");
      select.value = name;
      select.dispatchEvent(new Event("change"));
      return state.busy;
    },
    // The frame shown with its RGB pixels replaced by `rgbB64` (w x h RGB24) and its planes kept,
    // masked as the page masks it; returns the masked view's RGBA.
    maskPixels(rgbB64) {
      const rgb = fromBase64(rgbB64), n = state.width * state.height;
      const rgba = new Uint8Array(4 * n);
      for (let i = 0; i < n; ++i) {
        rgba.set(rgb.subarray(3 * i, 3 * i + 3), 4 * i);
        rgba[4 * i + 3] = 255;
      }
      loadPixels(rgba, state.planes);
      maskFrame();
      return toBase64(new Uint8Array(state.views.masked.data.buffer));
    },
    size: () => [state.width, state.height],
    boxes: () => state.boxes,
    shownView,
    message: () => ($("message").hidden ? "" : $("message").textContent),
    // Milliseconds to mask the loaded frame with the current settings, the median of `runs`:
    // `frame` a new frame (the host's conversion, the passes, the write-back, the masked view),
    // `settings` a change of settings (the same without the conversion), `filter` FilterProc
    // alone, `plain` FilterProc with the plain kernels.
    timeMask(runs) {
      const median = (step) => {
        const times = [];
        for (let i = 0; i < runs; ++i) {
          const t0 = performance.now();
          step();
          times.push(performance.now() - t0);
        }
        times.sort((a, b) => a - b);
        return times[Math.floor(times.length / 2)];
      };
      const f = state.frame, settings = writeSettings();
      const frame = median(() => {
        core._orvane_frame_loaded(f);
        if (state.planes) writeDecoded(state.planes);
        core._orvane_frame_mask(f, settings, DETECT_CODES[state.detect]);
      });
      const changed = median(() => core._orvane_frame_mask(f, settings, DETECT_CODES[state.detect]));
      const filter = median(() => core._orvane_frame_filter(f, 0));
      const plain = median(() => core._orvane_frame_filter(f, 1));
      return { frame, settings: changed, filter, plain };
    },
    coverAt,
    runCheck,
    showFrame,
    stepFrame,
    frameIndex: () => state.frameIndex,
    frames: () => state.frames,
    idle: () => state.busy,
    // Whether a change of the settings still waits for the next animation frame to mask.
    masking: () => maskScheduled,
    setView(name) {
      document.querySelector(`input[name=view][value=${name}]`).click();
    },
  };
}

async function start() {
  // What the page's own policy blocked, if it ever tried: the browser test asserts there is nothing.
  state.violations = [];
  document.addEventListener("securitypolicyviolation", (e) => state.violations.push(`${e.violatedDirective} ${e.blockedURI} ${e.sourceFile}:${e.lineNumber}`));
  state.lang = chooseLanguage();
  wire();
  try {
    await loadCore();
  } catch (e) {
    applyLanguage(state.lang);
    showMessage(text("err_module", { why: e && e.message ? e.message : String(e) }));
    throw e;
  }
  applyLanguage(state.lang);
  $("settings-line").value = state.settings.join(",");
  window.orvanePage.testing = testingHooks();
}

window.orvanePage = { ready: start() };
