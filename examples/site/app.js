document.getElementById("status").textContent = "Deployed with drovan; this line was written by app.js.";
document.body.dataset.ready = "yes";
