import QtQuick

// The nine rows of the curriculum overview: fixed texts of the sales page, not the live curriculum.
ListModel {
    ListElement { title: "Module 1: Share Market Foundation & Terminologies"; lessons: "6 Lessons" }
    ListElement { title: "Module 2: Technical Analysis & Candlestick Secrets"; lessons: "8 Lessons" }
    ListElement { title: "Module 3: Support, Resistance & Breakout Trading"; lessons: "7 Lessons" }
    ListElement { title: "Module 4: Professional Chart Patterns & Setup"; lessons: "6 Lessons" }
    ListElement { title: "Module 5: Trend Indicators & Moving Average Strategies"; lessons: "7 Lessons" }
    ListElement { title: "Module 6: High Win-Rate Intraday Setups"; lessons: "6 Lessons" }
    ListElement { title: "Module 7: Options Trading & Greeks Mastery"; lessons: "8 Lessons" }
    ListElement { title: "Module 8: Risk Management & Psychology Rules"; lessons: "5 Lessons" }
    ListElement { title: "Modules 9-13: Advanced Strategies & Live Setups"; lessons: "22 Lessons" }
}
