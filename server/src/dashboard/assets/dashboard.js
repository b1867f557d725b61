// The dashboard works without this script; it only makes waiting visible.
// A form marked data-busy shows that it is being sent (an upload can take
// a while) and cannot be sent twice.
"use strict";
document.addEventListener("submit", function (event) {
  var form = event.target;
  if (!(form instanceof HTMLFormElement) || !form.hasAttribute("data-busy")) return;
  var button = form.querySelector("button[type=submit]");
  if (!button) return;
  if (form.getAttribute("aria-busy") === "true") {
    event.preventDefault();
    return;
  }
  form.setAttribute("aria-busy", "true");
  // After the browser has taken the form's data.
  setTimeout(function () {
    button.textContent = form.getAttribute("data-busy");
    button.disabled = true;
  }, 0);
});
// A chosen archive's size, beside the file input.
document.addEventListener("change", function (event) {
  var input = event.target;
  if (!(input instanceof HTMLInputElement) || input.type !== "file" || !input.files || !input.files.length) return;
  var help = document.getElementById(input.id + "-chosen");
  if (!help) {
    help = document.createElement("p");
    help.id = input.id + "-chosen";
    help.className = "help";
    input.insertAdjacentElement("afterend", help);
  }
  var size = input.files[0].size;
  var shown = size >= 1048576 ? (size / 1048576).toFixed(1) + " MiB" : Math.max(1, Math.round(size / 1024)) + " KiB";
  help.textContent = input.files[0].name + " · " + shown;
});
