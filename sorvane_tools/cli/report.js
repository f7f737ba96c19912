"use strict";
// A picture's click opens it full size over the page, another (or Escape) closes it; printing
// opens every closed disclosure for the paper, and closes them again after.
(function () {
  function show(button, open) {
    button.parentNode.classList.toggle("open", open);
    button.setAttribute("aria-expanded", open ? "true" : "false");
    button.title = open ? "Close (Escape)" : "Open full size";
  }

  function close() {
    Array.prototype.forEach.call(document.querySelectorAll("figure.open button.zoom"), function (button) {
      show(button, false);
    });
  }

  Array.prototype.forEach.call(document.querySelectorAll("figure button.zoom"), function (button) {
    show(button, false);
    button.addEventListener("click", function () {
      var opening = !button.parentNode.classList.contains("open");
      close();
      show(button, opening);
    });
  });
  document.addEventListener("keydown", function (event) {
    if (event.key === "Escape") {
      close();
    }
  });

  var opened = [];
  window.addEventListener("beforeprint", function () {
    close();
    opened = Array.prototype.filter.call(document.querySelectorAll("details"), function (details) {
      return !details.open;
    });
    opened.forEach(function (details) { details.open = true; });
  });
  window.addEventListener("afterprint", function () {
    opened.forEach(function (details) { details.open = false; });
    opened = [];
  });
})();

// Sorts a table's rows by the column whose heading is clicked: numbers on their value (the cell's
// data-sort), words as read; a second click reverses; a missing value stays last either way.
(function () {
  function key(cell, numeric) {
    if (numeric) {
      var text = cell.getAttribute("data-sort");
      return text === null || text === "" ? null : Number(text);
    }
    var words = cell.textContent.trim();
    return words === "" || words === "\u2013" ? null : words;
  }

  function order(a, b, numeric) {
    if (numeric) {
      return a - b;
    }
    return a.localeCompare(b, undefined, { numeric: true });
  }

  function sortBy(table, index, heading) {
    var ascending = heading.getAttribute("aria-sort") !== "ascending";
    var numeric = heading.getAttribute("data-type") === "number";
    var body = table.tBodies[0];
    var rows = Array.prototype.slice.call(body.rows).map(function (row, place) {
      return { row: row, key: key(row.cells[index], numeric), place: place };
    });
    rows.sort(function (a, b) {
      if (a.key === null || b.key === null) {
        return (a.key === null) - (b.key === null) || a.place - b.place;
      }
      var found = order(a.key, b.key, numeric);
      return (ascending ? found : -found) || a.place - b.place;
    });
    rows.forEach(function (entry) { body.appendChild(entry.row); });
    Array.prototype.forEach.call(table.tHead.rows[0].cells, function (other) {
      other.removeAttribute("aria-sort");
    });
    heading.setAttribute("aria-sort", ascending ? "ascending" : "descending");
  }

  Array.prototype.forEach.call(document.querySelectorAll("table.sortable"), function (table) {
    Array.prototype.forEach.call(table.tHead.rows[0].cells, function (heading, index) {
      heading.tabIndex = 0;
      heading.title = "Sort by this column (again to reverse)";
      heading.addEventListener("click", function () { sortBy(table, index, heading); });
      heading.addEventListener("keydown", function (event) {
        if (event.key === "Enter" || event.key === " ") {
          event.preventDefault();
          sortBy(table, index, heading);
        }
      });
    });
  });
})();
