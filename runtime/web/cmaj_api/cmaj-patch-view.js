// Creates the element that shows a patch: the manifest view's own module, or the generic view.

import createGenericPatchView from "./cmaj-generic-patch-view.js";

// The patch's files are served from the page root, the folder above this one.
const patchRoot = new URL ("../", import.meta.url);

// A view width or height of this or less leaves the element's own size in that direction.
const minimumViewSize = 10;

export function getPatchFileURL (path)
{
    return new URL (String (path).replace (/^[/\\]+/, ""), patchRoot).href;
}

// Imports the view's module ("src", relative to the page root) and calls its default export
// createPatchView (patchConnection). With no view, or a view without "src", returns the generic
// view, which builds its controls from the status (see cmaj-patch-connection.js).
// The element is shown as a block at the view's "width" and "height" in pixels.
export async function createPatchViewElement (patchConnection, view, status)
{
    let element;

    if (view && typeof view.src === "string" && view.src.length > 0)
    {
        const module = await import (getPatchFileURL (view.src));

        if (typeof module.default !== "function")
            throw new Error ("The view module " + view.src + " has no default export to create its view");

        element = await module.default (patchConnection);

        if (! (element instanceof HTMLElement))
            throw new Error ("The view module " + view.src + " did not create an element");
    }
    else
    {
        element = createGenericPatchView (patchConnection, status);
    }

    applyViewSize (element, view);
    return element;
}

function applyViewSize (element, view)
{
    element.style.display = "block";

    for (const dimension of ["width", "height"])
    {
        const size = Number (view?.[dimension]);

        if (Number.isFinite (size) && size > minimumViewSize)
            element.style[dimension] = size + "px";
    }
}
