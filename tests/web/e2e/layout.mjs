// What a phone's operator needs of the rendered page, measured in the browser (bounding boxes and
// computed styles, never the style sheet): every control at least 44 × 44 px, text at least 16 px
// (12 px for the small status badges), text contrast at least 4.5:1 against what is really behind
// it, nothing outside the screen's width or its box, and no two controls or texts on top of each
// other. Returns one line per fault, for what is inside `scopeSelector` and on screen.

// Runs in the page: it must hold everything it uses.
function measure({ scopeSelector, smallTextSelector }) {
    const faults = [];
    const scope = document.querySelector(scopeSelector);
    const viewWidth = document.documentElement.clientWidth;
    const viewHeight = window.innerHeight;

    const shown = (element) => {
        const box = element.getBoundingClientRect();
        if (box.width === 0 || box.height === 0) return false;
        if (box.bottom <= 0 || box.top >= viewHeight) return false; // measured where it is seen
        return element.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true });
    };
    const name = (element) => {
        const text = (element.textContent || element.value || element.placeholder || "").trim().slice(0, 30);
        return element.tagName.toLowerCase() + (element.id ? "#" + element.id : "") +
            (element.className && typeof element.className === "string" ? "." + element.className.split(" ")[0] : "") +
            (text ? ` "${text}"` : "");
    };

    // ---- colours ----
    const rgba = (text) => {
        const parts = text.match(/[\d.]+/g).map(Number);
        return { r: parts[0], g: parts[1], b: parts[2], a: parts.length > 3 ? parts[3] : 1 };
    };
    const over = (top, bottom) => ({
        r: top.r * top.a + bottom.r * (1 - top.a),
        g: top.g * top.a + bottom.g * (1 - top.a),
        b: top.b * top.a + bottom.b * (1 - top.a),
        a: 1,
    });
    // The colour behind an element: the backgrounds of it and its ancestors, laid on each other
    // from the page's own (a modal dialog sits on its own background).
    const backgroundOf = (element) => {
        const layers = [];
        for (let at = element; at; at = at.parentElement) {
            layers.push(rgba(getComputedStyle(at).backgroundColor));
            if (at.tagName === "DIALOG") break;
        }
        let colour = { r: 255, g: 255, b: 255, a: 1 };
        for (const layer of layers.reverse()) colour = over(layer, colour);
        return colour;
    };
    const luminance = ({ r, g, b }) => {
        const channel = (c) => {
            const v = c / 255;
            return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
        };
        return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
    };
    const contrast = (one, two) => {
        const [light, dark] = [luminance(one), luminance(two)].sort((a, b) => b - a);
        return (light + 0.05) / (dark + 0.05);
    };

    // ---- what is measured ----
    const controls = [...scope.querySelectorAll("button, select, textarea, input:not([type=checkbox]), label.check")]
        .filter(shown);
    const texts = []; // { element, box } for each line of text a text node draws
    const walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (!node.textContent.trim() || !node.parentElement || !shown(node.parentElement)) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        for (const box of range.getClientRects())
            if (box.width > 0 && box.bottom > 0 && box.top < viewHeight) texts.push({ element: node.parentElement, box });
    }
    // Form fields draw their value or placeholder themselves.
    for (const field of controls.filter((c) => ["INPUT", "SELECT", "TEXTAREA"].includes(c.tagName)))
        texts.push({ element: field, box: null, placeholder: field.value === "" && !!field.placeholder });

    for (const control of controls) {
        const box = control.getBoundingClientRect();
        if (box.height < 44 - 0.5 || box.width < 44 - 0.5)
            faults.push(`${name(control)} is ${box.width.toFixed(0)} × ${box.height.toFixed(0)} px`);
    }

    const checked = new Set();
    for (const { element, box, placeholder } of texts) {
        const style = getComputedStyle(element);
        if (!checked.has(element)) {
            checked.add(element);
            const size = parseFloat(style.fontSize);
            const floor = element.closest(smallTextSelector) ? 12 : 16;
            if (size < floor - 0.01) faults.push(`${name(element)} is set in ${size} px`);
            const ink = placeholder ? rgba(getComputedStyle(element, "::placeholder").color) : rgba(style.color);
            const behind = backgroundOf(element);
            const ratio = contrast(over(ink, behind), behind);
            if (ratio < 4.5) faults.push(`${name(element)} has a contrast of ${ratio.toFixed(2)}`);
        }
        if (box) {
            if (box.left < -0.5 || box.right > viewWidth + 0.5)
                faults.push(`${name(element)} runs outside the screen (${box.left.toFixed(0)} to ${box.right.toFixed(0)})`);
            // Cut off by a box that hides what overflows it.
            for (let at = element; at && at !== scope.parentElement; at = at.parentElement) {
                const clip = getComputedStyle(at);
                if (clip.overflowX === "visible" && clip.overflowY === "visible") continue;
                const frame = at.getBoundingClientRect();
                if (box.left < frame.left - 0.5 || box.right > frame.right + 0.5 ||
                    box.top < frame.top - 0.5 || box.bottom > frame.bottom + 0.5)
                    faults.push(`${name(element)} is cut off by ${name(at)}`);
                break;
            }
        }
    }

    // Two things on top of each other: a text line or control against another that is not its
    // own ancestor or descendant.
    const boxes = [
        ...controls.map((element) => ({ element, box: element.getBoundingClientRect() })),
        ...texts.filter((t) => t.box && !t.element.closest("button, select, label.check")),
    ];
    for (let i = 0; i < boxes.length; i += 1) {
        for (let j = i + 1; j < boxes.length; j += 1) {
            const one = boxes[i];
            const two = boxes[j];
            if (one.element === two.element || one.element.contains(two.element) || two.element.contains(one.element))
                continue;
            const width = Math.min(one.box.right, two.box.right) - Math.max(one.box.left, two.box.left);
            const height = Math.min(one.box.bottom, two.box.bottom) - Math.max(one.box.top, two.box.top);
            if (width > 1 && height > 1) faults.push(`${name(one.element)} overlaps ${name(two.element)}`);
        }
    }

    if (document.documentElement.scrollWidth > viewWidth)
        faults.push(`the page scrolls sideways: ${document.documentElement.scrollWidth} px in ${viewWidth}`);
    return [...new Set(faults)];
}

// The small badges (status pills, state flags, counts) may be set smaller than the body text.
export async function layoutFaults(page, scopeSelector) {
    return page.evaluate(measure, { scopeSelector, smallTextSelector: ".pill, .flag, .count" });
}
