// The front desk: POS, checkout, pickers, members.
