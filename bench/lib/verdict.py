"""Records one goal's verdict for the summary that ./kit bench prints at the
end, and prints it in the one verdict style (the Python twin of verdict.sh)."""
import os


def goal(area: str, text: str, measured: str, met: bool) -> bool:
    verdict = "met" if met else "missed"
    print(f"goal {area}: {text} ({measured}) ... {verdict}", flush=True)
    path = os.environ.get("KIT_BENCH_VERDICTS")
    if path:
        with open(path, "a") as f:
            f.write(f"{area}\t{text}\t{measured}\t{verdict}\n")
    return met
