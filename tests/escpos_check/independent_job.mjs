// Writes to stdout a receipt job made by an independent ESC/POS encoder, for
// the reader's test:
//   node independent_job.mjs job     a receipt: init, drawer, text, bold, cut
//   node independent_job.mjs pulse   only the drawer pulse of 120/126 ms
import ReceiptPrinterEncoder from '@point-of-sale/receipt-printer-encoder';

const e = new ReceiptPrinterEncoder({ language: 'esc-pos', columns: 32, newline: '\n' });
let bytes;
if (process.argv[2] === 'pulse') {
  bytes = e.pulse(0, 120, 126).encode();
} else {
  bytes = e.initialize()
    .pulse()
    .line('NO. XS20261213-0001')
    .line('Total:                     12.50')
    .bold(true).line('THANK YOU').bold(false)
    .underline(true).line('underlined').underline(false)
    .align('center').line('centred').align('left')
    .newline()
    .cut('full')
    .line('second part')
    .cut('partial')
    .encode();
}
process.stdout.write(Buffer.from(bytes));
