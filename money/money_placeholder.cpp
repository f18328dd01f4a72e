// Wholesale, money, reports and reminders.
